#pragma once

#include <cstdint>

namespace devio {

// The pairing record of one receiver slot: two values of the receiver's pairing register and the
// device's wireless product id.
struct PairingInfo {
    std::uint32_t value0 = 0;
    std::uint32_t value1 = 0;
    std::uint32_t wireless_pid = 0;
};

} // namespace devio
