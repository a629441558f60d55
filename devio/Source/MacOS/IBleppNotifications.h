/*
 * Declares the callbacks the LE delegate makes into the LE part: a peripheral in range, connected
 * or gone, the values read from it, its reports, state changes and switches. The delegate holds
 * the implementation weakly, so a callback made after the sink goes reaches nothing.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/bluetooth/CoreBluetooth.h"

namespace devio {

using platform::bluetooth::CBCharacteristic;
using platform::bluetooth::CBPeripheral;

// What the LE delegate reports to the LE part, always on the LE part's queue.
class IBleppNotifications {
public:
    virtual void onDeviceInRange(const std::shared_ptr<CBPeripheral>& peripheral) = 0;
    virtual void onDeviceConnect(const std::shared_ptr<CBPeripheral>& peripheral) = 0;
    virtual void onDeviceDisconnect(const std::shared_ptr<CBPeripheral>& peripheral) = 0;
    // Absent when the value is not valid UTF-8.
    virtual void onDeviceSerial(const std::shared_ptr<CBPeripheral>& peripheral,
                                const std::optional<std::string>& serial) = 0;
    // The PnP ID value arrives as raw bytes, unparsed.
    virtual void onDevicePnpId(const std::shared_ptr<CBPeripheral>& peripheral,
                               const platform::bluetooth::Bytes& value) = 0;
    virtual void onDeviceBlepp(const std::shared_ptr<CBPeripheral>& peripheral,
                               const std::shared_ptr<CBCharacteristic>& characteristic) = 0;
    virtual void onReport(const std::shared_ptr<CBPeripheral>& peripheral, const platform::bluetooth::Bytes& value) = 0;
    virtual void onState() = 0;
    virtual void onSwitched(const std::shared_ptr<CBPeripheral>& peripheral) = 0;
    // The destructor is public and virtual, unlike IBluetoothNotifications, so an owner may delete
    // an implementation through this interface.
    virtual ~IBleppNotifications() = default;
};

} // namespace devio
