#pragma once

#include <string>

#include "platform/iokit/IOKitTypes.h"

namespace devio {

// The Bluetooth transports a HID device's "Transport" property names.
inline constexpr const char* kTransportBleCompact = "BluetoothLowEnergy";

inline bool is_ble_transport(const std::string& transport) {
    return transport == kTransportBleCompact || transport == platform::iokit::kTransportBluetoothLowEnergy;
}

inline bool is_bluetooth_transport(const std::string& transport) {
    return transport == platform::iokit::kTransportBluetooth || is_ble_transport(transport);
}

// Without a transport, the maker's Bluetooth product ids are 0xBxxx.
inline bool is_bluetooth_pid(long pid) {
    constexpr long kMask = 0xF000;
    constexpr long kBluetooth = 0xB000;
    return (pid & kMask) == kBluetooth;
}

} // namespace devio
