#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace legacy {

// Placeholders: the codes that real receivers of the older families take are not known to this
// program, so it drives no real receiver into or out of its bootloader. The engine and the test
// simulators both read them from here.
inline constexpr std::uint8_t kBootloaderEntryRegister = 0xF0;
inline constexpr std::array<std::uint8_t, 3> kBootloaderEntryCode = {'T', 'S', 'T'};

// The update through the receiver: the receiver's register 0xF0 takes the entry request (two code
// bytes, then the target: a device index or kReceiverUpdateTarget) and the exit request.
inline constexpr std::array<std::uint8_t, 2> kReceiverUpdateEntryCode = {'T', 'U'};
inline constexpr std::uint8_t kReceiverUpdateTarget = 0x75;
inline constexpr std::array<std::uint8_t, 3> kReceiverUpdateExitCode = {'T', 'X', 'U'};
// A paired device enters its update mode on feature 0x00C0 (HID++ 2.0) or its register 0xF0
// (HID++ 1.0), each with its own code.
inline constexpr std::array<std::uint8_t, 3> kDeviceUpdateFeatureCode = {'T', 'D', 'F'};
inline constexpr std::array<std::uint8_t, 3> kDeviceUpdateRegisterCode = {'T', 'D', 'R'};

// Bootloader commands: byte 0 of every 32-byte command, repeated by its answer.
inline constexpr std::uint8_t kBootloaderReadFlash = 0x10;
inline constexpr std::uint8_t kBootloaderWrite = 0x20;
inline constexpr std::uint8_t kBootloaderErasePage = 0x30;
inline constexpr std::uint8_t kBootloaderFirmwareVersion = 0x50;
inline constexpr std::uint8_t kBootloaderLeave = 0x70;
inline constexpr std::uint8_t kBootloaderWindowQuery = 0x80;
inline constexpr std::uint8_t kBootloaderVersion = 0x90;
inline constexpr std::uint8_t kBootloaderFirmwareVersionSecond = 0xA0;
inline constexpr std::uint8_t kBootloaderSignature = 0xC0; // direct-write bootloaders: a signature piece
// Page-buffer bootloaders.
inline constexpr std::uint8_t kBootloaderLoadPage = 0xC0; // 16 bytes into the page buffer
inline constexpr std::uint8_t kBootloaderPageCommand = 0xD0; // its one data byte is the sub-command
inline constexpr std::uint8_t kBootloaderPageSignature = 0xE0;
enum BootloaderPageSubcommand : std::uint8_t {
    kPageEraseAll = 0,
    kPageProgram = 1,
    kPagePrepare = 2,
    kPageFinish = 3,
};
inline constexpr std::size_t kBootloaderPageSize = 128;

} // namespace legacy
