#pragma once

#include <memory>
#include <mutex>

#include "platform/bluetooth/BluetoothStack.h"

namespace devio {

// What a HID device hears of classic Bluetooth: any device connecting, its own device going, and
// its one-shot pairing-check timer.
class IBluetoothNotifications {
public:
    virtual void onBTConnected(const platform::bluetooth::DeviceRef& device) = 0;
    virtual void onBTDisconnected(const platform::bluetooth::DeviceRef& device) = 0;
    virtual void onPolltimer() = 0;

protected:
    ~IBluetoothNotifications() = default;
};

// Registered with the Bluetooth stack and the run loop in the device's place. The sink is held
// weakly: a notice or timer that fires after the device is gone reaches nothing.
class BluetoothNotificationForwarder {
public:
    void setNotificationSink(std::weak_ptr<IBluetoothNotifications> sink);
    void onBTConnected(const platform::bluetooth::DeviceRef& device);
    void onBTDisconnected(const platform::bluetooth::DeviceRef& device);
    void onPollTimer();

private:
    std::shared_ptr<IBluetoothNotifications> sink();

    std::mutex m_mutex; // guards m_sink
    std::weak_ptr<IBluetoothNotifications> m_sink;
};

} // namespace devio
