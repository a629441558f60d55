// The receiver image of the older engine: an Intel HEX text read by ParseIntelHex, its lines checked
// for bytes written twice, and the signature file cut into pieces by the transfer protocol that
// sends it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/legacy/DFUPureHid.h"
#include "app/legacy/ImageLines.h"
#include "app/legacy/IntelHex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<legacy::HexRecord> records;
    legacy::HexFault fault;
    legacy::ParseIntelHex(data, size, records, &fault);
    legacy::ImageLines::Overlap(records);
    legacy::CDFUPureHid protocol(0);
    std::vector<legacy::DataLine> lines;
    protocol.FilterHexData(records, lines);
    protocol.FilterSignedHexData(data, size, lines);
    return 0;
}
