#pragma once

#include <string>
#include <vector>

#include "app/legacy/IntelHex.h"

namespace legacy {

// Writes data records as an Intel HEX text that ParseIntelHex reads back: each record at its full
// 32-bit address, cut where it would pass 255 bytes or a 64 KiB boundary, an extended linear address
// record (04) wherever the upper half of the address changes, then the end-of-file record. Every
// record ends with CR LF.
std::string WriteIntelHex(const std::vector<HexRecord>& records);

} // namespace legacy
