#pragma once

#include <cstdint>

namespace devio {

// BLE Pro pairing through a receiver.
struct BleProPairing {
    // The receiver's one-byte authentication-method code, carried unchanged; no value is named.
    enum class AuthenticationMethod : std::uint8_t {};

    // A paired slot's BLE Pro record, in the order the receiver's register reply gives it.
    struct Info {
        std::uint8_t value0 = 0;
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
        std::uint32_t value3 = 0;
        bool flag = false;
        std::uint32_t value5 = 0;
        std::uint32_t value6 = 0;
        std::uint32_t value7 = 0;
    };
};

} // namespace devio
