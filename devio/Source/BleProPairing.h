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

    // A paired slot's BLE Pro record, its values named after where the receiver's register reply
    // carries them.
    struct Info {
        std::uint8_t byte_14 = 0;
        std::int32_t device_type = 0; // the device-type code, low four bits of report byte 5
        std::int32_t pid = 0;         // report bytes 6 and 7, least significant first
        std::int32_t byte_15 = 0;
        bool byte_16_zero = false;
        std::uint32_t value_be32 = 0; // report bytes 8 to 11, most significant first
        std::int32_t byte_12 = 0;
        std::int32_t byte_13 = 0;
    };
};

} // namespace devio
