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

} // namespace intel_hex_test
