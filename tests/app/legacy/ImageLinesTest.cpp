#include "app/legacy/ImageLines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace image_lines_test {

using legacy::HexRecord;
using Bytes = std::vector<std::uint8_t>;

// Records as read from a text, one a line.
std::vector<HexRecord> Read(std::vector<std::pair<std::uint32_t, std::size_t>> pieces) {
    std::vector<HexRecord> records;
    for (const auto& [address, size] : pieces) {
        records.push_back({address, Bytes(size, 0x5A), records.size() + 1});
    }
    return records;
}

TEST(ImageLines, BytesWrittenTwiceAreFoundExceptAtAddressZero) {
    const struct {
        const char* what;
        std::vector<HexRecord> records;
        std::string overlap;
    } rows[] = {
        {"side by side", Read({{0x0000, 16}, {0x0010, 28}, {0x002C, 4}}), ""},
        {"the line at 0 given again", Read({{0x0000, 16}, {0x0010, 16}, {0x0000, 16}}), ""},
        {"a longer line at 0 given again shorter", Read({{0x0000, 28}, {0x0010, 16}, {0x0000, 16}}), ""},
        {"the last line at 0 reaching the next", Read({{0x0000, 16}, {0x0010, 16}, {0x0000, 28}}),
         "lines 2 and 3 both write 0x0010"},
        {"one byte shared", Read({{0x0100, 16}, {0x010F, 1}}), "lines 1 and 2 both write 0x010F"},
        // 40 bytes become lines at 0x200, 0x210 and 0x220 (8 bytes).
        {"past a record cut into lines", Read({{0x0200, 40}, {0x0228, 8}}), ""},
        {"into a record cut into lines", Read({{0x0200, 40}, {0x0227, 1}}),
         "lines 1 and 2 both write 0x0227"},
        {"above 64 KiB", Read({{0x12000, 4}, {0x12002, 4}}), "lines 1 and 2 both write 0x12002"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string overlap = legacy::ImageLines::Overlap(row.records);
        if (row.overlap.empty()) {
            EXPECT_EQ("", overlap);
        } else {
            EXPECT_EQ(0u, overlap.rfind(row.overlap, 0)) << overlap;
        }
    }
}

} // namespace image_lines_test
