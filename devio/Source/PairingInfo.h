#pragma once

#include <cstdint>

namespace devio {

// The pairing record of one receiver slot, named after where the receiver's pairing register reply
// carries each value.
struct PairingInfo {
    std::int32_t byte_11 = 0; // report byte 11
    std::int32_t byte_9 = 0;  // report byte 9
    std::int32_t pid = 0;     // the paired device's product id, report bytes 7 and 8
};

} // namespace devio
