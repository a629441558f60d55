/*
 * Parses Intel HEX text into data records that carry their full address and source line. Each ':'
 * starts a record whose bytes readRecord decodes and checksums. ParseIntelHex then keeps data
 * records, folds address records into a running base, ignores start-address records and stops at
 * the end-of-file record. Any fault clears the records and, when asked, reports the line and the
 * reason.
 */
#include "app/legacy/IntelHex.h"

#include <cstdio>

#include "devio/Source/Hex.h"

namespace legacy {

namespace intel_hex_detail {

constexpr std::size_t kHeaderBytes = 4; // count, address high, address low, type
constexpr unsigned kSegmentShift = 4;
constexpr std::size_t kAddressRecordBytes = 2;

// Formats one or two values into a short reason; a format with only one conversion ignores the
// second value.
std::string Describe(const char* format, unsigned value, unsigned other = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, value, other);
    return text;
}

// The bytes of one record after its ':' (header, data, checksum); false, with the reason, when the
// text ends first, holds anything but hexadecimal digits there, or the checksum does not hold.
bool readRecord(const std::uint8_t* text, std::size_t length, std::size_t& at,
                std::vector<std::uint8_t>& bytes, std::string& why) {
    auto readByte = [&](std::uint8_t& value) {
        if (length - at < 2) {
            why = "the text ends inside the record";
            return false;
        }
        const int high = devio::hexValue(text[at]);
        const int low = devio::hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            why = Describe("0x%02X is not a hexadecimal digit", high < 0 ? text[at] : text[at + 1]);
            return false;
        }
        value = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
        return true;
    };
    std::uint8_t count = 0;
    if (!readByte(count)) {
        return false;
    }
    bytes.assign(1, count);
    // Counts the three header bytes after the count, the count data bytes and the checksum. A
    // count of 2 reads 3 + 2 + 1 = 6 more bytes, 14 hex digits in all.
    const std::size_t remaining = kHeaderBytes - 1 + std::size_t{count} + 1;
    for (std::size_t i = 0; i < remaining; ++i) {
        std::uint8_t value = 0;
        if (!readByte(value)) {
            return false;
        }
        bytes.push_back(value);
    }
    std::uint8_t sum = 0;
    for (const auto value : bytes) {
        sum = static_cast<std::uint8_t>(sum + value);
    }
    if (sum != 0) {
        // The sum includes the checksum, so the value that would make it zero is the checksum
        // minus the sum. A checksum of 0x20 with a total of 0x10 needs 0x10.
        const auto expected = static_cast<std::uint8_t>(bytes.back() - sum);
        why = Describe("checksum 0x%02X where the record needs 0x%02X", bytes.back(), expected);
        return false;
    }
    return true;
}

} // namespace intel_hex_detail

bool ParseIntelHex(const std::uint8_t* text, std::size_t length, std::vector<HexRecord>& records,
                   HexFault* fault) {
    records.clear();
    std::size_t line = 1;
    const auto refuse = [&](std::string why) {
        records.clear();
        if (fault != nullptr) {
            *fault = {line, std::move(why)};
        }
        return false;
    };
    if (text == nullptr) {
        return refuse("no text");
    }
    std::uint32_t base = 0;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t c = text[at++];
        if (c == '\n') {
            ++line;
            continue;
        }
        // Carriage returns and spaces between records are skipped. A newline only advances the
        // line number that faults and records carry.
        if (c == '\r' || c == ' ') {
            continue;
        }
        if (c != ':') {
            return refuse(intel_hex_detail::Describe("0x%02X where a record should start with ':'", c));
        }
        if (!intel_hex_detail::readRecord(text, length, at, bytes, reason)) {
            return refuse(reason);
        }
        const std::size_t count = bytes[0];
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
        const std::uint8_t* data = bytes.data() + intel_hex_detail::kHeaderBytes;
        switch (bytes[3]) {
        case kHexData:
            records.push_back({base + offset, std::vector<std::uint8_t>(data, data + count), line});
            break;
        case kHexEndOfFile:
            // Anything after the end-of-file record is not read.
            return true;
        case kHexSegmentAddress:
        case kHexLinearAddress:
            if (count != intel_hex_detail::kAddressRecordBytes) {
                return refuse(intel_hex_detail::Describe("an address record (type 0x%02X) of %u bytes, not 2",
                                                         bytes[3], static_cast<unsigned>(count)));
            }
            // Segment bases are shifted by 4 and linear ones by kHexLinearShift. A segment value
            // of 0x1000 gives base 0x10000, so a later data record at offset 0x0010 lands at
            // 0x10010. The base holds until the next address record.
            base = static_cast<std::uint32_t>(data[0] << 8 | data[1])
                   << (bytes[3] == kHexSegmentAddress ? intel_hex_detail::kSegmentShift : kHexLinearShift);
            break;
        case kHexStartSegment:
        case kHexStartLinear:
            break;
        default:
            return refuse(intel_hex_detail::Describe("record type 0x%02X, which no image holds", bytes[3]));
        }
    }
    // Text that runs out before an end-of-file record, empty text included, is refused.
    return refuse("no end-of-file record");
}

} // namespace legacy
