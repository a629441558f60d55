#include "app/legacy/IntelHex.h"

#include "devio/Source/Hex.h"

namespace legacy {

namespace intel_hex_detail {

constexpr std::size_t kHeaderBytes = 4; // count, address high, address low, type
constexpr unsigned kSegmentShift = 4;

// The bytes of one record after its ':' (header, data, checksum); false when the text ends first or
// holds anything but hexadecimal digits there.
bool readRecord(const std::uint8_t* text, std::size_t length, std::size_t& at, std::vector<std::uint8_t>& bytes) {
    auto readByte = [&](std::uint8_t& value) {
        if (length - at < 2) {
            return false;
        }
        const int high = devio::hexValue(text[at]);
        const int low = devio::hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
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
    return sum == 0;
}

} // namespace intel_hex_detail

bool ParseIntelHex(const std::uint8_t* text, std::size_t length, std::vector<HexRecord>& records) {
    records.clear();
    if (text == nullptr) {
        return false;
    }
    std::uint32_t base = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t c = text[at++];
        if (c == '\r' || c == '\n' || c == ' ') {
            continue;
        }
        if (c != ':' || !intel_hex_detail::readRecord(text, length, at, bytes)) {
            records.clear();
            return false;
        }
        const std::size_t count = bytes[0];
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
        const std::uint8_t* data = bytes.data() + intel_hex_detail::kHeaderBytes;
        switch (bytes[3]) {
        case kHexData:
            records.push_back({base + offset, std::vector<std::uint8_t>(data, data + count)});
            break;
        case kHexEndOfFile:
            return true;
        case kHexSegmentAddress:
        case kHexLinearAddress:
            if (count != 2) {
                records.clear();
                return false;
            }
            base = static_cast<std::uint32_t>(data[0] << 8 | data[1])
                   << (bytes[3] == kHexSegmentAddress ? intel_hex_detail::kSegmentShift : kHexLinearShift);
            break;
        case kHexStartSegment:
        case kHexStartLinear:
            break;
        default:
            records.clear();
            return false;
        }
    }
    records.clear();
    return false; // no end-of-file record
}

} // namespace legacy
