#include "app/legacy/IntelHex.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace intel_hex_test {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// objcopy's images of a binary moved elsewhere: the segment (02) and linear (04) address records
// set the base, the start records (03, 05) are passed over, and the data reads back whole from the
// address it was moved to.
TEST(IntelHex, ObjcopyImagesPutTheirDataAtTheirBase) {
    const struct {
        const char* name;
        std::uint32_t base;
    } rows[] = {
        {"across10000", 0xFF80},
        {"base04", 0x120000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto text = ReadFile(std::string(LEGACY_HEX_DIR "/") + row.name + ".hex");
        const auto binary = ReadFile(std::string(LEGACY_HEX_DIR "/") + row.name + ".bin");
        ASSERT_FALSE(binary.empty());
        std::vector<legacy::HexRecord> records;
        ASSERT_TRUE(legacy::ParseIntelHex(text.data(), text.size(), records));
        Bytes read;
        for (const auto& record : records) {
            EXPECT_EQ(record.address, row.base + read.size()) << "contiguous from the base";
            read.insert(read.end(), record.data.begin(), record.data.end());
        }
        EXPECT_EQ(read, binary);
    }
}

// A text that breaks a record is refused with the line and the reason, whatever digit it ends on:
// a record cut after an odd number of digits holds half a byte, which must not be read past the
// text's end. The text is handed over in a buffer of exactly its length.
TEST(IntelHex, BrokenRecordsAreRefusedWithTheirLineAndReason) {
    const std::string good = ":0400000001020304F2\r\n";
    const struct {
        const char* what;
        std::string text;
        std::size_t line;
        const char* reason; // how the reason starts
    } rows[] = {
        {"a mark alone", ":", 1, "the text ends inside the record"},
        {"one digit", ":1", 1, "the text ends inside the record"},
        {"two digits", ":10", 1, "the text ends inside the record"},
        {"three digits", ":100", 1, "the text ends inside the record"},
        {"odd inside the data", ":10004000AAB", 1, "the text ends inside the record"},
        {"even inside the data", ":10004000AABB", 1, "the text ends inside the record"},
        {"half a checksum", ":0400000001020304F", 1, "the text ends inside the record"},
        {"half an end record after a good one", good + ":00000001F", 2, "the text ends inside the record"},
        {"one digit after a good record", good + ":1", 2, "the text ends inside the record"},
        {"a checksum off by one", ":0400000001020304F1\r\n:00000001FF\r\n", 1,
         "checksum 0xF1 where the record needs 0xF2"},
        {"an end record's checksum off", good + ":00000001FE\r\n", 2,
         "checksum 0xFE where the record needs 0xFF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes text(row.text.begin(), row.text.end());
        std::vector<legacy::HexRecord> records;
        legacy::HexFault fault;
        EXPECT_FALSE(legacy::ParseIntelHex(text.data(), text.size(), records, &fault));
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(row.line, fault.line);
        EXPECT_EQ(0u, fault.what.rfind(row.reason, 0)) << fault.what;
    }
}

} // namespace intel_hex_test
