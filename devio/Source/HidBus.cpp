/*
 * Holds one process-wide factory for the platform's hardware bus, set by platform code and used by
 * Create. The maker is guarded by a mutex in a function-local static registry; set_maker replaces
 * it, while set_maker_if_unset keeps one already set.
 */
#include "devio/Source/HidBus.h"

#include <mutex>
#include <utility>

#include "devio/Source/DevioException.h"

namespace devio {

namespace hid_bus_detail {

struct Registry {
    std::mutex mutex;
    HidBus::Maker maker; // guarded by mutex
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace hid_bus_detail

std::shared_ptr<IHardwareBus> HidBus::Create(std::shared_ptr<IDeviceManager> manager) {
    // The maker is copied under the lock and called after releasing it, so a maker that itself
    // calls set_maker does not deadlock on the non-recursive mutex.
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(hid_bus_detail::registry().mutex);
        maker = hid_bus_detail::registry().maker;
    }
    if (!maker) {
        // With no maker registered, Create throws instead of returning a null bus.
        throw DevioExceptionFailure("no platform bus is registered", 0);
    }
    return maker(std::move(manager));
}

void HidBus::set_maker(Maker maker) {
    std::lock_guard<std::mutex> lock(hid_bus_detail::registry().mutex);
    hid_bus_detail::registry().maker = std::move(maker);
}

void HidBus::set_maker_if_unset(Maker maker) {
    std::lock_guard<std::mutex> lock(hid_bus_detail::registry().mutex);
    if (!hid_bus_detail::registry().maker) {
        hid_bus_detail::registry().maker = std::move(maker);
    }
}

} // namespace devio
