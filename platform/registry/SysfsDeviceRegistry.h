#pragma once

#include <string>

#include "platform/registry/DeviceRegistry.h"

namespace platform::registry {

// The registry on Linux: a service is the real path of a HID device's sysfs folder, reached from a
// hidraw node; a receiver's hub is its own HID folder, and a device paired to it is one whose HID
// folder sits in the hub's. Watches follow the hidraw nodes of the dev folder by inotify; a node
// that goes is named by the folder it had when first matched, as sysfs may have dropped it already.
class SysfsDeviceRegistry : public DeviceRegistry {
public:
    SysfsDeviceRegistry(std::string sysfs_root, std::string dev_root);

    Service hub(const iokit::IOHIDDeviceRef& receiver) override;
    bool is_paired_device_of(const Service& service, const Service& hub) override;
    std::unique_ptr<RegistryWatch> watch(const iokit::CFRunLoopRef& loop, Callback arrival,
                                         Callback removal) override;

    // The HID folder of a hidraw node of `sysfs_root`; empty when it has none.
    static Service service_of_node(const std::string& sysfs_root, const std::string& name);

private:
    const std::string m_sysfs_root;
    const std::string m_dev_root;
};

} // namespace platform::registry
