#pragma once

#include <cstdint>

namespace devio {

// BLE Pro pairing through a receiver.
struct BleProPairing {
    // The receiver's one-byte authentication-method code, carried unchanged; no value is named.
    enum class AuthenticationMethod : std::uint8_t {};
};

} // namespace devio
