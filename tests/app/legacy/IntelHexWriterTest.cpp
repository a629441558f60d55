/*
 * Writes blocks of bytes as Intel HEX text with WriteIntelHex and checks the result. The check is
 * either the exact text or a read back through ParseIntelHex, so the writer is held to what the
 * reader accepts. Counting builds the blocks, and ReadBack parses the text and fails the test on
 * any text the reader refuses.
 */
#include "app/legacy/IntelHexWriter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace intel_hex_writer_test {

using legacy::HexRecord;
using Bytes = std::vector<std::uint8_t>;

// Bytes count up from `from` and wrap past 255 through the cast: Counting(45, 255) gives 255, 0,
// 1, … 43.
Bytes Counting(std::size_t size, std::uint8_t from = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(from + i);
    }
    return bytes;
}

std::vector<HexRecord> ReadBack(const std::string& text) {
    std::vector<HexRecord> records;
    EXPECT_TRUE(
        legacy::ParseIntelHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), records))
        << text;
    return records;
}

TEST(IntelHexWriter, WritesRecordsWithTheirChecksumsAndTheEnd) {
    // An empty list still gets the end record.
    EXPECT_EQ(legacy::WriteIntelHex({}), ":00000001FF\r\n");
    EXPECT_EQ(legacy::WriteIntelHex({{0x0000, {0x01, 0x02, 0x03, 0x04}}}),
              ":0400000001020304F2\r\n:00000001FF\r\n");
    // An address above 64 KiB first needs an 04 record with the upper half, 0x00FF. The data
    // record then carries only 0xFF10. Its checksum is 01+FF+10+00+AB = 0x1BB, whose low byte 0xBB
    // negates to 0x45.
    EXPECT_EQ(legacy::WriteIntelHex({{0x00FFFF10, {0xAB}}}),
              ":0200000400FFFB\r\n:01FF1000AB45\r\n:00000001FF\r\n");
}

// What is written reads back as the same bytes at the same addresses, in records cut where a record
// cannot reach.
TEST(IntelHexWriter, ReadsBackAtTheSameAddresses) {
    // 300 bytes come back as 255 at 0x0200 and 45 at 0x02FF, since 255 is the most a count byte
    // holds. 32 bytes at 0xFFF0 are cut at 0x10000, where a new upper address begins.
    const struct {
        const char* name;
        std::vector<HexRecord> written;
        std::vector<HexRecord> read;
    } rows[] = {
        {"16-bit addresses in any order",
         {{0x0100, Counting(16)}, {0x0000, Counting(3, 0x40)}},
         {{0x0100, Counting(16)}, {0x0000, Counting(3, 0x40)}}},
        {"longer than a record holds",
         {{0x0200, Counting(300)}},
         {{0x0200, Counting(255)}, {0x02FF, Counting(45, 255)}}},
        {"across 0x10000", {{0xFFF0, Counting(32)}}, {{0xFFF0, Counting(16)}, {0x10000, Counting(16, 16)}}},
        {"above 64 KiB and back",
         {{0x120000, Counting(8)}, {0x0010, Counting(4)}},
         {{0x120000, Counting(8)}, {0x0010, Counting(4)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReadBack(legacy::WriteIntelHex(row.written)), row.read);
    }
}

} // namespace intel_hex_writer_test
