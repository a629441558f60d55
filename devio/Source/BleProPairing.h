#pragma once

#include <cstdint>
#include <string>

#include "devio/Source/Types.h"

namespace devio {

// BLE Pro pairing through a receiver.
struct BleProPairing {
    // The receiver's one-byte authentication-method code, carried unchanged; no value is named.
    enum class AuthenticationMethod : std::uint8_t {};

    // A BLE Pro device found by the receiver's discovery, from an advertisement or a recovery
    // notification and the name pieces that follow it.
    struct BleProDeviceDiscovery {
        AuthenticationMethod authentication_method{};
        ProtocolType protocol_type{};
        DeviceType device_type{};
        std::string address; // lower-case hex bytes joined by ':', highest report position first
        std::string name;
        int pid = 0;
        int info_a = 0;
        int info_b = 0;
        unsigned int info_word = 0;
        bool recovery = false;
    };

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
