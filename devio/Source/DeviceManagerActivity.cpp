// The device manager's shutdown of its devices, the user session's activity and the system's
// sleep and wake.

#include <utility>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DeviceManagerTrace.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace manager_trace;

// The devices' shutdowns are all started here in the device list's path order, skipping entries
// whose device is null. The returned future settles once every started shutdown has, and it
// carries only the last one's outcome, since each step ignores the one before.
future<void> DeviceManager::shutdown_async() {
    return m_executor.run_impl(
        [this] {
            DEVIO_TRACE(kTag, kInfo, "Resetting devices");
            // Every shutdown starts now; only the waiting is chained, so the slowest device sets the pace.
            std::vector<future<void>> started;
            for (const auto& [hwdev, device] : m_deviceList) {
                if (device) {
                    started.push_back(device->shutdown_async());
                }
            }
            // With no listed devices the tail stays ready, so the job completes at once.
            future<void> tail = make_ready_future();
            for (auto& shutdown : started) {
                tail.on(immediate());
                tail = tail.then(
                    [shutdown = std::move(shutdown)](future<void> previous) mutable -> future<void> {
                        previous.ignore();
                        return std::move(shutdown);
                    },
                    "");
            }
            return tail;
        },
        "shutdown_async");
}

future<void> DeviceManager::set_active_async(bool active) {
    return m_executor.run_impl(
        [this, active] {
            DEVIO_TRACE(kTag, kInfo, "-api- DeviceManager::set_active_async active=%s", true_false(active));
            // The manager hears its own announcement, as a later job.
            std::shared_ptr<Producer<IIDeviceManager::ActiveChanged>> own = shared_from_this();
            // The subscription goes through m_executor, so the manager's own onActiveChanged runs
            // as a later job on the internal queue, not inside this one.
            Subscriber<IIDeviceManager::ActiveChanged>::subscribe(own, m_executor);
            const bool previous = m_active.exchange(active);
            // The announcement goes out on every change and on every call with true; only a
            // repeated false stays silent. With the flag already true, set_active_async(true)
            // still announces, and that makes onActiveChanged enumerate the buses again.
            if (previous != active || active) {
                DEVIO_TRACE(kTag, kInfo, "-api- producing onActiveChanged");
                Producer<IIDeviceManager::ActiveChanged>::produce(
                    [active](IIDeviceManager::ActiveChanged* subscriber) { subscriber->onActiveChanged(active); },
                    "DeviceManager::ActiveChanged::onActiveChanged");
            }
        },
        "DevMgr set_active");
}

void DeviceManager::onActiveChanged(bool active) {
    DEVIO_TRACE(kTag, kDetail, "DeviceManager::onActiveChanged(active = %d)", active ? 1 : 0);
    // Going inactive does nothing here; becoming active asks each registered bus to enumerate
    // again, and the result is discarded.
    if (!active) {
        return;
    }
    for (const auto& bus : m_registered_busses) {
        bus->enumerate_devices().ignore();
        bus->devices();
    }
}

void DeviceManager::onPowerChange(bool standBy) {
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::onPowerChange(standBy=%d)", standBy ? 1 : 0);
    // On waking (standBy false), each registered bus enumerates again and each listed device is
    // asked to confirm its configuration; going to sleep does nothing.
    if (standBy) {
        return;
    }
    for (const auto& bus : m_registered_busses) {
        bus->enumerate_devices().ignore();
    }
    for (const auto& [hwdev, device] : m_deviceList) {
        if (device) {
            device->confirm_configuration();
        }
    }
}

} // namespace devio
