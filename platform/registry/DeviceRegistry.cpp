/*
 * Chooses the process-wide registry: a replacement set by replace wins, and otherwise a sysfs
 * registry built once on first use.
 */
#include "platform/registry/DeviceRegistry.h"

#include <mutex>
#include <utility>

#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "platform/registry/SysfsDeviceRegistry.h"

namespace platform::registry {

namespace {

std::mutex g_mutex;
std::shared_ptr<DeviceRegistry> g_replacement; // g_mutex

} // namespace

std::shared_ptr<DeviceRegistry> DeviceRegistry::current() {
    {
        std::lock_guard lock(g_mutex);
        if (g_replacement) {
            return g_replacement;
        }
    }
    // Built outside g_mutex on first need, and it stays alive even while a replacement is in
    // place.
    static const auto system = std::make_shared<SysfsDeviceRegistry>(
        MacOSAbstractionLayerImpl::kSysfsRoot, MacOSAbstractionLayerImpl::kDevRoot);
    return system;
}

std::shared_ptr<DeviceRegistry> DeviceRegistry::replace(std::shared_ptr<DeviceRegistry> registry) {
    std::lock_guard lock(g_mutex);
    // exchange hands back the previous replacement, which is null when the system's registry was
    // in use.
    return std::exchange(g_replacement, std::move(registry));
}

} // namespace platform::registry
