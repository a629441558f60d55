/*
 * Simulates a receiver bootloader over a 64 KiB flash array, a page buffer and a signature buffer,
 * all guarded by one mutex. command() takes the lock, asks takeFault for the first fault rule that
 * fires on the request, and then drops the command, answers with a wrong echo, or hands it to
 * execute. execute fills a 32-byte answer that echoes the command and address, and dispatches by
 * code: first the queries both kinds share, then the Direct-only or PageBuffer-only codes. program
 * ANDs bytes into flash, so only erase brings bits back to 1. The setters and readers take the
 * same mutex, so tests can inspect state between commands from any thread.
 */
#include "support/SimulatedBootloader.h"

#include <algorithm>

namespace testsupport {

namespace simulated_bootloader_detail {

constexpr std::size_t kAddressHigh = 1;
constexpr std::size_t kAddressLow = 2;
constexpr std::size_t kSize = 3;
constexpr std::size_t kData = 4;
// Payload bytes after the four header bytes: 32 - 4 = 28.
constexpr std::size_t kDataSize = SimulatedBootloader::kCommandSize - kData;
// Bytes returned by one flash read and taken by one page-buffer load.
constexpr std::size_t kPieceSize = 16;

// Reads past the end of a short request come back as 0, so a truncated request behaves as if it
// were zero-padded.
std::uint8_t byteAt(const SimulatedBootloader::Bytes& bytes, std::size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

std::size_t addressOf(const SimulatedBootloader::Bytes& request) {
    // Bytes 1 and 2 form a big-endian address, for example 0x02, 0x00 gives 0x0200.
    return static_cast<std::size_t>(byteAt(request, kAddressHigh) << 8 | byteAt(request, kAddressLow));
}

void putBigEndian(SimulatedBootloader::Bytes& answer, std::size_t at, std::uint16_t value) {
    answer[at] = static_cast<std::uint8_t>(value >> 8);
    answer[at + 1] = static_cast<std::uint8_t>(value);
}

} // namespace simulated_bootloader_detail

SimulatedBootloader::SimulatedBootloader(SimBootloaderKind kind, SimFlashWindow window)
    : m_kind(kind), m_window(window) {}

SimBootloaderKind SimulatedBootloader::kind() const {
    return m_kind;
}

void SimulatedBootloader::setWindow(SimFlashWindow window) {
    std::lock_guard lock(m_mutex);
    m_window = window;
}

SimFlashWindow SimulatedBootloader::window() const {
    std::lock_guard lock(m_mutex);
    return m_window;
}

void SimulatedBootloader::setVersionTexts(std::string bootloader, std::string firmware, std::string firmware_second) {
    std::lock_guard lock(m_mutex);
    m_version = std::move(bootloader);
    m_firmware = std::move(firmware);
    m_firmware_second = std::move(firmware_second);
}

void SimulatedBootloader::addFault(SimBootloaderFault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({fault, 0});
}

void SimulatedBootloader::clearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void SimulatedBootloader::setFlash(std::uint16_t address, const Bytes& bytes) {
    std::lock_guard lock(m_mutex);
    // Because address is 16-bit and kFlashSize is 0x10000, the subtraction cannot underflow. For
    // example, 32 bytes at 0xFFF0 copy only 16.
    const std::size_t length = std::min(bytes.size(), kFlashSize - address);
    std::copy_n(bytes.begin(), length, m_flash.begin() + address);
}

SimulatedBootloader::Bytes SimulatedBootloader::flash(std::uint16_t address, std::size_t length) const {
    std::lock_guard lock(m_mutex);
    // Clamped the same way as setFlash, so a read near the top returns fewer than length bytes.
    length = std::min(length, kFlashSize - address);
    return Bytes(m_flash.begin() + address, m_flash.begin() + address + static_cast<std::ptrdiff_t>(length));
}

SimulatedBootloader::Bytes SimulatedBootloader::signature() const {
    std::lock_guard lock(m_mutex);
    return m_signature;
}

SimulatedBootloader::Outcome SimulatedBootloader::command(const Bytes& request) {
    std::lock_guard lock(m_mutex);
    Outcome outcome;
    // The fault is chosen before anything is executed, so a rule's match counter advances even for
    // commands it does not fire on.
    const auto taken = takeFault(request);
    using Kind = SimBootloaderFault::Kind;
    const auto faulted = [&taken](Kind kind) { return taken && taken->kind == kind; };
    // Both kinds give no answer and change no state; they differ only in the unplugged flag.
    if (faulted(Kind::Silent) || faulted(Kind::Unplugged)) {
        outcome.unplugged = faulted(Kind::Unplugged);
        return outcome;
    }
    // Zero-filled, with bytes 0 to 2 copied from the request, so every answer repeats the command
    // and address even when execute writes nothing else.
    Bytes answer(kCommandSize, 0);
    answer[0] = simulated_bootloader_detail::byteAt(request, 0);
    answer[simulated_bootloader_detail::kAddressHigh] =
        simulated_bootloader_detail::byteAt(request, simulated_bootloader_detail::kAddressHigh);
    answer[simulated_bootloader_detail::kAddressLow] =
        simulated_bootloader_detail::byteAt(request, simulated_bootloader_detail::kAddressLow);
    // A wrong echo skips execute, so flash, page buffer and signature stay as they were.
    if (faulted(Kind::WrongEcho)) {
        answer[0] = kWrongEcho;
    } else {
        outcome.leaves = execute(request, answer);
        // Late and Slow answers are still executed; they only mark how the answer is delivered.
        outcome.late = faulted(Kind::Late);
        if (faulted(Kind::Slow)) {
            // taken is known to hold a value here, because faulted only returns true when it does.
            outcome.delay = taken->delay;
        }
    }
    outcome.answer = std::move(answer);
    return outcome;
}

// A rule matches when each selector it sets equals the request's byte 0 or byte 4. Every match
// increments that rule's seen count. nth 0 fires on every match, and nth k fires only when seen
// reaches k. For example, with on(Silent, write, 2) the first write gives seen 1 and passes, the
// second gives seen 2 and fires, and the third passes. The first rule that fires ends the loop, so
// later rules do not count that command.
std::optional<SimBootloaderFault> SimulatedBootloader::takeFault(const Bytes& request) {
    for (auto& rule : m_faults) {
        const auto& fault = rule.fault;
        if ((fault.command && *fault.command != simulated_bootloader_detail::byteAt(request, 0)) ||
            (fault.subcommand && *fault.subcommand != simulated_bootloader_detail::byteAt(
                                                          request, simulated_bootloader_detail::kData))) {
            continue;
        }
        ++rule.seen;
        if (fault.nth == 0 || fault.nth == rule.seen) {
            return fault;
        }
    }
    return std::nullopt;
}

bool SimulatedBootloader::execute(const Bytes& request, Bytes& answer) {
    const std::uint8_t code = simulated_bootloader_detail::byteAt(request, 0);
    const std::size_t address = simulated_bootloader_detail::addressOf(request);
    // The size byte is capped at 28, so a size of 200 moves at most 28 bytes.
    const std::size_t size = std::min<std::size_t>(
        simulated_bootloader_detail::byteAt(request, simulated_bootloader_detail::kSize),
        simulated_bootloader_detail::kDataSize);
    // A request shorter than 32 bytes has no data, which makes given 0, so writes, loads and
    // signatures change nothing.
    const std::uint8_t* data =
        request.size() >= kCommandSize ? request.data() + simulated_bootloader_detail::kData : nullptr;
    const std::size_t given = data != nullptr ? size : 0;

    switch (code) {
    case legacy::kBootloaderVersion:
        text(m_version, answer);
        return false;
    case legacy::kBootloaderFirmwareVersion:
        text(m_firmware, answer);
        return false;
    case legacy::kBootloaderFirmwareVersionSecond:
        text(m_firmware_second, answer);
        return false;
    case legacy::kBootloaderWindowQuery:
        // Size 6 covers three big-endian words at bytes 4 to 9: first, end and page size.
        answer[simulated_bootloader_detail::kSize] = 6;
        simulated_bootloader_detail::putBigEndian(answer, simulated_bootloader_detail::kData, m_window.first);
        simulated_bootloader_detail::putBigEndian(answer, simulated_bootloader_detail::kData + 2,
                                                  m_window.end);
        simulated_bootloader_detail::putBigEndian(answer, simulated_bootloader_detail::kData + 4,
                                                  m_window.page_size);
        return false;
    case legacy::kBootloaderReadFlash:
        // The requested size is ignored; the answer always claims 16 bytes, and any bytes past the
        // end of flash stay 0.
        answer[simulated_bootloader_detail::kSize] = simulated_bootloader_detail::kPieceSize;
        for (std::size_t i = 0; i < simulated_bootloader_detail::kPieceSize && address + i < kFlashSize;
             ++i) {
            answer[simulated_bootloader_detail::kData + i] = m_flash[address + i];
        }
        return false;
    // The answer to a leave carries only the echo.
    case legacy::kBootloaderLeave:
        return true;
    default:
        break;
    }

    // PageBuffer bootloaders skip this block, and Direct ones never reach the page-buffer switch
    // below.
    if (m_kind == SimBootloaderKind::Direct) {
        switch (code) {
        case legacy::kBootloaderErasePage:
            // Erases one page size from the address as given, with no alignment and no check
            // against the window.
            erase(address, m_window.page_size);
            return false;
        case legacy::kBootloaderWrite:
            program(address, data, given);
            // The image's first byte, written alone and last, lets the new firmware start.
            return address == 0 && size == 1;
        case legacy::kBootloaderSignature:
            // The address field serves as the offset into the signature.
            sign(address, data, given);
            return false;
        default:
            return false;
        }
    }

    switch (code) {
    case legacy::kBootloaderPageCommand:
        // The page sub-command sits in byte 4, the first data byte.
        switch (simulated_bootloader_detail::byteAt(request, simulated_bootloader_detail::kData)) {
        case legacy::kPageEraseAll:
            // The window is inclusive. For example, 0x0400 to 0x07FF erases 0x400 bytes. A window
            // whose end is below its first address erases nothing.
            if (m_window.end >= m_window.first) {
                erase(m_window.first, std::size_t{m_window.end} - m_window.first + 1);
            }
            return false;
        case legacy::kPagePrepare:
            // Prepare resets the buffer to erased, so bytes that no load touches program as 0xFF,
            // which leaves flash unchanged.
            std::fill(m_page.begin(), m_page.end(), kErased);
            return false;
        case legacy::kPageProgram:
            // The whole buffer is ANDed in at the address, so the target must already be erased
            // for the page to come out as loaded.
            program(address, m_page.data(), m_page.size());
            return false;
        case legacy::kPageFinish:
            return true;
        default:
            return false;
        }
    case legacy::kBootloaderLoadPage: {
        // The offset is the low address byte; a piece past the buffer's end is cut.
        const std::size_t offset =
            simulated_bootloader_detail::byteAt(request, simulated_bootloader_detail::kAddressLow);
        // Copies min(given, 16) bytes. For example, offset 0x78 with 16 bytes in a 128-byte buffer
        // stores only the 8 bytes up to 0x7F.
        for (std::size_t i = 0;
             i < std::min(given, simulated_bootloader_detail::kPieceSize) && offset + i < m_page.size();
             ++i) {
            m_page[offset + i] = data[i];
        }
        return false;
    }
    case legacy::kBootloaderPageSignature:
        sign(address, data, given);
        return false;
    default:
        return false;
    }
}

void SimulatedBootloader::program(std::size_t address, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length && address + i < kFlashSize; ++i) {
        // AND, not assignment: a write can only clear bits. For example, 0xA5 written with 0x0F
        // becomes 0x05.
        m_flash[address + i] &= bytes[i];
    }
}

void SimulatedBootloader::sign(std::size_t offset, const std::uint8_t* bytes, std::size_t length) {
    // The signature holds 0x110 bytes, so a piece at 0x100 keeps at most 16 bytes.
    for (std::size_t i = 0; i < length && offset + i < kSignatureSize; ++i) {
        m_signature[offset + i] = bytes[i];
    }
}

void SimulatedBootloader::erase(std::size_t address, std::size_t length) {
    for (std::size_t i = 0; i < length && address + i < kFlashSize; ++i) {
        m_flash[address + i] = kErased;
    }
}

void SimulatedBootloader::text(const std::string& text, Bytes& answer) const {
    // Texts are cut to 28 bytes. An empty text gives size 0 and an all-zero payload.
    const std::size_t length = std::min(text.size(), simulated_bootloader_detail::kDataSize);
    answer[simulated_bootloader_detail::kSize] = static_cast<std::uint8_t>(length);
    std::copy_n(text.begin(), length, answer.begin() + simulated_bootloader_detail::kData);
}

} // namespace testsupport
