#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace legacy {

// The record types of an Intel HEX text.
enum HexRecordType : std::uint8_t {
    kHexData = 0x00,
    kHexEndOfFile = 0x01,
    kHexSegmentAddress = 0x02,
    kHexStartSegment = 0x03,
    kHexLinearAddress = 0x04,
    kHexStartLinear = 0x05,
};

// A linear address record (04) holds the upper half of a 32-bit address.
inline constexpr unsigned kHexLinearShift = 16;

// One data record of an Intel HEX image at its full 32-bit address.
struct HexRecord {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
    std::size_t line = 0; // the line of the text it was read from, from 1; 0 when not read from a text

    // The same bytes at the same address, wherever they were read from.
    bool operator==(const HexRecord& other) const { return address == other.address && data == other.data; }
};

// Why a text was refused: the line (from 1) and what was wrong there.
struct HexFault {
    std::size_t line = 0;
    std::string what;
};

// Reads an Intel HEX text into its data records, in file order. The text is outside input: every
// record is ':' and hexadecimal digits lying wholly inside the text, with a matching checksum;
// only CR, LF and spaces stand between records; the end-of-file record (01) is required and ends
// the text; 02 and 04 set the base address, 03 and 05 are ignored, any other type is refused.
// False, with no records, for a text that breaks any of this; then `fault`, when given, tells where
// and why.
bool ParseIntelHex(const std::uint8_t* text, std::size_t length, std::vector<HexRecord>& records,
                   HexFault* fault = nullptr);

} // namespace legacy
