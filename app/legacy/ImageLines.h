#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/legacy/IntelHex.h"

namespace legacy {

// The lines a bootloader is sent for an image's data records: a record of at most 28 bytes is one
// line, a longer one is cut into 16-byte lines. Flash can only clear bits between erases, so no two
// lines may write the same byte, with one exception: the lines at address 0 carry the image's first
// line, which goes last, and of those only the last one is written. What an earlier one gives past
// it must then come again from a later line, as a HEX reader takes the last value given for a byte.
class ImageLines {
public:
    struct Line {
        std::uint64_t address = 0; // full address: records may lie above 64 KiB
        const HexRecord* record = nullptr;
        std::size_t offset = 0; // of its first byte within the record
        std::size_t length = 0;
    };

    // Every record's lines, in file order.
    static std::vector<Line> Of(const std::vector<HexRecord>& records);
    // Why the records' lines cannot be written as they are: a byte of a line at address 0 that is
    // not written and not given again later, or else the first two lines that write the same byte
    // (other than two lines at address 0). Empty when the lines can be written.
    static std::string Overlap(const std::vector<HexRecord>& records);
};

} // namespace legacy
