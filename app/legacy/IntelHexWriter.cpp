/*
 * Turns data records into Intel HEX text. WriteIntelHex walks each record's bytes in pieces and
 * emits a 04 record before any piece whose upper 16 address bits differ from the last block
 * written. Each piece is at most 255 bytes and never crosses a 64 KiB boundary. AppendRecord
 * formats one record as ':' plus uppercase hex pairs and a checksum. The block starts at 0, so
 * data below 0x10000 needs no 04 record.
 */
#include "app/legacy/IntelHexWriter.h"

#include <algorithm>
#include <cstdint>

namespace legacy {

namespace {

constexpr std::size_t kLongestRecord = 0xFF;
constexpr std::uint32_t kBlockSize = 0x10000; // what a 16-bit record address reaches
constexpr const char* kDigits = "0123456789ABCDEF";

void AppendRecord(std::string& text, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t length) {
    // The checksum is the sum of every byte after ':' taken mod 256; the last byte makes that
    // total zero, and a sum of 0 gives 0x100, which truncates to 0.
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t value) {
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
        sum = static_cast<std::uint8_t>(sum + value);
    };
    text += ':';
    put(static_cast<std::uint8_t>(length));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < length; ++i) {
        put(data[i]);
    }
    put(static_cast<std::uint8_t>(0x100 - sum));
    text += "\r\n";
}

} // namespace

std::string WriteIntelHex(const std::vector<HexRecord>& records) {
    std::string text;
    std::uint32_t block = 0; // the upper half of the address the last 04 record set
    for (const auto& record : records) {
        std::size_t at = 0;
        while (at < record.data.size()) {
            const std::uint32_t address = record.address + static_cast<std::uint32_t>(at);
            const std::uint32_t upper = address >> kHexLinearShift;
            if (upper != block) {
                const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                              static_cast<std::uint8_t>(upper)};
                AppendRecord(text, kHexLinearAddress, 0, base, sizeof base);
                block = upper;
            }
            // Bytes left before the next 64 KiB boundary: at address 0x1FFF0, address & 0xFFFF is
            // 0xFFF0, so toBoundary is 0x10 and a 0x40-byte record is cut after 16 bytes.
            const std::size_t toBoundary = kBlockSize - (address & (kBlockSize - 1));
            const std::size_t length = std::min({kLongestRecord, toBoundary, record.data.size() - at});
            AppendRecord(text, kHexData, static_cast<std::uint16_t>(address), record.data.data() + at,
                         length);
            at += length;
        }
    }
    AppendRecord(text, kHexEndOfFile, 0, nullptr, 0);
    return text;
}

} // namespace legacy
