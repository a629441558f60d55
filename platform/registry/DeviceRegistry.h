#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/iokit/IOKitTypes.h"

namespace platform::registry {

// One node of the device registry: on Linux, the real path of a HID device's sysfs folder.
using Service = std::string;

// Reports HID services that appear and go, on the run loop it was made for, until destroyed. It may
// be destroyed from within its own callbacks.
class RegistryWatch {
public:
    virtual ~RegistryWatch() = default;
    // The services present when the watch began, in no particular order; later reports leave them out.
    virtual std::vector<Service> first_matches() const = 0;
};

// The registry of devices: which HID service a device reference is, which services are the devices
// paired to a receiver hub, and watches on HID services.
class DeviceRegistry {
public:
    using Callback = std::function<void(const Service&)>;

    virtual ~DeviceRegistry() = default;

    // The receiver hub a receiver's device reference stands for; empty when it has none.
    virtual Service hub(const iokit::IOHIDDeviceRef& receiver) = 0;
    // Whether `service` is a device paired to `hub`.
    virtual bool is_paired_device_of(const Service& service, const Service& hub) = 0;
    // Watches HID services on `loop`: `arrival` for each one that appears after the watch began,
    // `removal` for each one that goes, named as it was when first matched. Null when nothing can
    // be watched.
    virtual std::unique_ptr<RegistryWatch> watch(const iokit::CFRunLoopRef& loop, Callback arrival,
                                                 Callback removal) = 0;

    // The registry the process uses now: the system's, unless a test put one in place.
    static std::shared_ptr<DeviceRegistry> current();
    // Puts `registry` in place (null: the system's again) and answers the previous one.
    static std::shared_ptr<DeviceRegistry> replace(std::shared_ptr<DeviceRegistry> registry);
};

} // namespace platform::registry
