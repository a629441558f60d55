#include "app/legacy/ImageLines.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/legacy/HidDevice.h"

namespace legacy {

namespace image_lines_detail {

constexpr std::size_t kLongestLine = HidDFUCommand::kDataSize;
constexpr std::size_t kSplitLength = 16; // records over 28 bytes are cut into lines of this size

std::uint64_t EndOf(const ImageLines::Line& line) {
    return line.address + line.length;
}

// Of the lines at address 0 only the last is written, so every byte an earlier one gives must be
// given again by a line after it in the file, or the file's value for that byte never reaches the
// flash. Lines at 0 hold at most kLongestLine bytes, so only that many bytes need following.
std::string Unwritten(const std::vector<ImageLines::Line>& lines) {
    static_assert(kLongestLine <= 32);
    std::uint32_t givenLater = 0; // bit b: a later line gives byte b
    bool lastAtZero = true;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->address == 0 && !lastAtZero) {
            for (std::size_t b = 0; b < line->length; ++b) {
                if ((givenLater >> b & 1u) == 0) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "line %zu gives 0x%04zX, which no later line gives again: of the lines at "
                                  "0x0000 only the last is written",
                                  line->record->line, b);
                    return text;
                }
            }
        }
        lastAtZero = lastAtZero && line->address != 0;
        for (std::uint64_t b = line->address; b < std::min<std::uint64_t>(EndOf(*line), kLongestLine); ++b) {
            givenLater |= 1u << b;
        }
    }
    return {};
}

} // namespace image_lines_detail

std::vector<ImageLines::Line> ImageLines::Of(const std::vector<HexRecord>& records) {
    std::vector<Line> lines;
    for (const auto& record : records) {
        const std::size_t piece = record.data.size() > image_lines_detail::kLongestLine
                                      ? image_lines_detail::kSplitLength
                                      : image_lines_detail::kLongestLine;
        for (std::size_t at = 0; at < record.data.size(); at += piece) {
            lines.push_back(
                {std::uint64_t{record.address} + at, &record, at, std::min(piece, record.data.size() - at)});
        }
    }
    return lines;
}

std::string ImageLines::Overlap(const std::vector<HexRecord>& records) {
    std::vector<Line> lines = Of(records);
    if (std::string unwritten = image_lines_detail::Unwritten(lines); !unwritten.empty()) {
        return unwritten;
    }
    // Only the last line at address 0 is written.
    const auto lastAtZero =
        std::find_if(lines.rbegin(), lines.rend(), [](const Line& line) { return line.address == 0; });
    if (lastAtZero != lines.rend()) {
        const Line kept = *lastAtZero;
        lines.erase(
            std::remove_if(lines.begin(), lines.end(), [](const Line& line) { return line.address == 0; }),
            lines.end());
        lines.push_back(kept);
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.address < b.address; });
    const Line* furthest = nullptr;
    for (const auto& line : lines) {
        if (furthest != nullptr && line.address < image_lines_detail::EndOf(*furthest)) {
            const auto [earlier, later] = std::minmax(furthest->record->line, line.record->line);
            char text[160];
            std::snprintf(text, sizeof text,
                          "lines %zu and %zu both write 0x%04" PRIX64
                          ": flash written twice without an erase holds neither",
                          earlier, later, line.address);
            return text;
        }
        if (furthest == nullptr || image_lines_detail::EndOf(line) > image_lines_detail::EndOf(*furthest)) {
            furthest = &line;
        }
    }
    return {};
}

} // namespace legacy
