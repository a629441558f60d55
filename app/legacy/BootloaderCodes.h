#pragma once

#include <array>
#include <cstdint>

namespace legacy {

// Placeholders: the codes that real receivers of the older families take are not known to this
// program, so it drives no real receiver into or out of its bootloader. The engine and the test
// simulators both read them from here.
inline constexpr std::uint8_t kBootloaderEntryRegister = 0xF0;
inline constexpr std::array<std::uint8_t, 3> kBootloaderEntryCode = {'T', 'S', 'T'};

// Bootloader commands.
inline constexpr std::uint8_t kBootloaderWrite = 0x20;
inline constexpr std::uint8_t kBootloaderLeave = 0x70;
inline constexpr std::uint8_t kBootloaderVersion = 0x90;

} // namespace legacy
