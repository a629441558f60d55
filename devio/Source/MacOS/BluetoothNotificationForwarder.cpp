/*
 * Relays classic Bluetooth notices and the poll timer to the sink last set, or drops them when it
 * has gone.
 */
#include "devio/Source/MacOS/BluetoothNotificationForwarder.h"

namespace devio {

void BluetoothNotificationForwarder::setNotificationSink(std::weak_ptr<IBluetoothNotifications> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

// The mutex covers only taking the strong reference, so the sink's handler runs unlocked and the
// sink stays alive until the caller's target goes out of scope.
std::shared_ptr<IBluetoothNotifications> BluetoothNotificationForwarder::sink() {
    std::lock_guard lock(m_mutex);
    return m_sink.lock();
}

void BluetoothNotificationForwarder::onBTConnected(const platform::bluetooth::DeviceRef& device) {
    if (const auto target = sink()) {
        target->onBTConnected(device);
    }
}

void BluetoothNotificationForwarder::onBTDisconnected(const platform::bluetooth::DeviceRef& device) {
    if (const auto target = sink()) {
        target->onBTDisconnected(device);
    }
}

void BluetoothNotificationForwarder::onPollTimer() {
    if (const auto target = sink()) {
        target->onPolltimer();
    }
}

} // namespace devio
