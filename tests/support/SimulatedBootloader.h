#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/legacy/BootloaderCodes.h"

namespace testsupport {

// How a receiver's HID bootloader takes an image.
enum class SimBootloaderKind {
    Direct,     // erases page by page (0x30) and writes each piece where it goes (0x20)
    PageBuffer, // erases at once and programs 128-byte pages loaded into its page buffer (0xD0, 0xC0)
};

// The flash a bootloader lets the engine write, as its window query (0x80) reports it: the first
// writable address, the last one, and the erase page size.
struct SimFlashWindow {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    std::uint16_t page_size = 0;
};

// Something that goes wrong with the commands it selects: every command of one code (and, for the
// page-buffer 0xD0 commands, one sub-command), or only the k-th of them.
struct SimBootloaderFault {
    enum class Kind {
        Silent,    // the command is lost: nothing done, nothing answered
        WrongEcho, // nothing done; the answer names another command
        Late,      // carried out; the answer waits until the device's held answers are released
        Unplugged, // the command is lost and the bootloader is pulled off its bus
        Slow,      // carried out; the answer comes `delay` after the command, on the device clock
    };
    Kind kind = Kind::Silent;
    std::optional<std::uint8_t> command;    // none: any command
    std::optional<std::uint8_t> subcommand; // byte 4 of the command; none: any
    std::size_t nth = 0;                    // 0: every selected command; k: the k-th one only, from 1
    std::chrono::milliseconds delay{0};     // Slow only

    // Commands of one code (the k-th of them only, for nth k).
    static SimBootloaderFault on(Kind kind, std::uint8_t command, std::size_t nth = 0) {
        return {kind, command, std::nullopt, nth};
    }
    static SimBootloaderFault onSub(Kind kind, std::uint8_t command, std::uint8_t subcommand, std::size_t nth = 0) {
        return {kind, command, subcommand, nth};
    }
    // The k-th command of any code.
    static SimBootloaderFault nthCommand(Kind kind, std::size_t nth) { return {kind, std::nullopt, std::nullopt, nth}; }
    // Commands of one code (and sub-command) answered `delay` after they were sent.
    static SimBootloaderFault slow(std::chrono::milliseconds delay, std::uint8_t command,
                                   std::optional<std::uint8_t> subcommand = std::nullopt,
                                   std::size_t nth = 0) {
        return {Kind::Slow, command, subcommand, nth, delay};
    }
};

// The bootloader of an older receiver as pure logic: its flash, window, page buffer and signature,
// and its answers to the 32-byte commands (command, address high, address low, size, 28 data bytes;
// every answer repeats command and address). The simulated device of the Bootloader personality
// calls it for every report written to it; shared between visits, it keeps its flash when the
// receiver leaves for its application and comes back.
//
// Flash is written as real flash is: a write clears bits, only an erase sets them, so an image
// written over unerased flash comes out wrong. The flash starts with kOldContent everywhere.
class SimulatedBootloader {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::size_t kCommandSize = 32;
    static constexpr std::size_t kFlashSize = 0x10000; // every 16-bit address
    static constexpr std::size_t kSignatureSize = 0x110;
    static constexpr std::uint8_t kErased = 0xFF;
    static constexpr std::uint8_t kOldContent = 0xA5;
    static constexpr std::uint8_t kWrongEcho = 0xEE;
    // Room for the receiver images of the update catalogue: 32 KiB from address 0 in 512-byte pages.
    static constexpr SimFlashWindow kCatalogueWindow{0x0000, 0x7FFF, 0x0200};

    // What one command comes to.
    struct Outcome {
        std::optional<Bytes> answer; // none: unanswered
        bool late = false;           // the answer is to be held back
        bool leaves = false;         // the bootloader starts the application once answered
        bool unplugged = false;      // the bootloader is pulled off its bus
        std::chrono::milliseconds delay{0}; // the answer comes this long after the command
    };

    explicit SimulatedBootloader(SimBootloaderKind kind = SimBootloaderKind::Direct,
                                 SimFlashWindow window = kCatalogueWindow);

    SimBootloaderKind kind() const;
    void setWindow(SimFlashWindow window);
    SimFlashWindow window() const;
    // The text of the bootloader version (0x90) and of the two firmware version queries (0x50, 0xA0);
    // an empty text answers zeros.
    void setVersionTexts(std::string bootloader, std::string firmware = {}, std::string firmware_second = {});

    void addFault(SimBootloaderFault fault);
    void clearFaults();

    void setFlash(std::uint16_t address, const Bytes& bytes);
    Bytes flash(std::uint16_t address, std::size_t length) const;
    // The signature pieces received, in place, zeros where none came.
    Bytes signature() const;

    // One command written to the bootloader.
    Outcome command(const Bytes& request);

private:
    struct FaultRule {
        SimBootloaderFault fault;
        std::size_t seen = 0;
    };
    std::optional<SimBootloaderFault> takeFault(const Bytes& request);
    // Carries the command out; returns whether the bootloader leaves.
    bool execute(const Bytes& request, Bytes& answer);
    void program(std::size_t address, const std::uint8_t* bytes, std::size_t length);
    void erase(std::size_t address, std::size_t length);
    // A signature piece at its offset; what lies past the signature's end is dropped.
    void sign(std::size_t offset, const std::uint8_t* bytes, std::size_t length);
    void text(const std::string& text, Bytes& answer) const;

    const SimBootloaderKind m_kind;
    mutable std::mutex m_mutex;
    SimFlashWindow m_window;                     // m_mutex
    std::string m_version = "BOT.01_B0002";      // m_mutex
    std::string m_firmware;                      // m_mutex
    std::string m_firmware_second;               // m_mutex
    std::vector<FaultRule> m_faults;             // m_mutex
    Bytes m_flash = Bytes(kFlashSize, kOldContent); // m_mutex
    Bytes m_page = Bytes(legacy::kBootloaderPageSize, kErased); // m_mutex
    Bytes m_signature = Bytes(kSignatureSize, 0);   // m_mutex
};

} // namespace testsupport
