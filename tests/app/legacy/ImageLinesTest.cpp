/*
 * Tests ImageLines::Overlap, which reports image bytes written by more than one record. Address 0
 * has its own rule: only the last record at 0 is written, and the bytes an earlier record at 0
 * gave past it must be given again by a later record. Read builds records numbered from 1, each
 * filled with 0x5A. Every table row names the message the result must start with, or empty for no
 * overlap.
 */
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
        // Only the last line at 0 is written: what an earlier one gives past it must come again later.
        {"a shorter last line at 0", Read({{0x0000, 16}, {0x0010, 16}, {0x0000, 4}}),
         "line 1 gives 0x0004, which no later line gives again"},
        {"a shorter last line at 0 alone", Read({{0x0000, 16}, {0x0000, 15}}),
         "line 1 gives 0x000F, which no later line gives again"},
        {"a longer last line at 0", Read({{0x0000, 4}, {0x0010, 16}, {0x0000, 16}}), ""},
        {"a short line at 0 between longer ones", Read({{0x0000, 16}, {0x0000, 4}, {0x0000, 16}}), ""},
        {"the rest of a longer line at 0 given again by a later line",
         Read({{0x0000, 16}, {0x0000, 4}, {0x0004, 12}}), ""},
        {"the rest of a longer line at 0 given only before it", Read({{0x0010, 16}, {0x0000, 28}, {0x0000, 16}}),
         "line 2 gives 0x0010, which no later line gives again"},
        {"the rest given again by later lines, one of them at 0",
         Read({{0x0000, 28}, {0x0014, 8}, {0x0000, 20}, {0x0010, 4}, {0x0000, 16}}), ""},
        {"two ever shorter lines at 0 after a longer one", Read({{0x0000, 28}, {0x0000, 20}, {0x0000, 16}}),
         "line 2 gives 0x0010, which no later line gives again"},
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
            // rfind with position 0 only finds the text at the very start, so the message must
            // begin with the expected words and may go on after them.
            EXPECT_EQ(0u, overlap.rfind(row.overlap, 0)) << overlap;
        }
    }
}

} // namespace image_lines_test
