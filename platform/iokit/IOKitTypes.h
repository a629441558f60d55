#pragma once

// The HID manager's and HID devices' vocabulary as the transports use it, on our own types: objects
// are shared (a retain is a copy of the reference), properties are plain values, run loops are ours.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform::iokit {

using IOReturn = std::uint32_t;
using IOOptionBits = std::uint32_t;
using CFIndex = long;
using CFTypeID = unsigned long;
using io_service_t = std::uint32_t;
using kern_return_t = int;

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = 0xE00002BC;
inline constexpr IOReturn kIOReturnExclusiveAccess = 0xE00002C5;
inline constexpr IOReturn kIOReturnIOError = 0xE00002CA;
inline constexpr IOReturn kIOReturnNotOpen = 0xE00002CD;
inline constexpr IOReturn kIOReturnNotReady = 0xE00002D8;
inline constexpr IOReturn kIOReturnNotPermitted = 0xE00002E2;
inline constexpr IOReturn kIOReturnAborted = 0xE00002EB;
inline constexpr IOReturn kIOReturnNotResponding = 0xE00002ED;
inline constexpr IOReturn kIOUSBPipeStalled = 0xE000404F;
// Any other errno e is reported as this base plus e, so the errno stays readable.
inline constexpr IOReturn kIOReturnErrnoBase = 0xE0000000;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;

enum IOHIDReportType : std::uint32_t {
    kIOHIDReportTypeInput = 0,
    kIOHIDReportTypeOutput = 1,
    kIOHIDReportTypeFeature = 2,
};

inline constexpr IOOptionBits kIOHIDOptionsTypeNone = 0;

inline constexpr CFTypeID kIOHIDManagerTypeID = 1;
inline constexpr CFTypeID kIOHIDDeviceTypeID = 2;
inline constexpr CFTypeID kCFSetTypeID = 3;
inline constexpr CFTypeID kCFRunLoopSourceTypeID = 4;

inline constexpr const char* kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline constexpr const char* kCFRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr const char* kIOServicePlane = "IOService";
inline constexpr std::size_t kIORegistryPathSize = 512;

// IORegistryEntryGetPath's answer: the path, cut to the caller's buffer of kIORegistryPathSize.
inline kern_return_t copy_registry_path(const std::string& registry_path, char* path) {
    if (path == nullptr) {
        return KERN_INVALID_ARGUMENT;
    }
    const std::size_t length = std::min(registry_path.size(), kIORegistryPathSize - 1);
    std::memcpy(path, registry_path.data(), length);
    path[length] = '\0';
    return KERN_SUCCESS;
}

// Property keys.
inline constexpr const char* kIOHIDVendorIDKey = "VendorID";
inline constexpr const char* kIOHIDProductIDKey = "ProductID";
inline constexpr const char* kIOHIDTransportKey = "Transport";
inline constexpr const char* kIOHIDProductKey = "Product";
inline constexpr const char* kIOHIDVersionNumberKey = "VersionNumber";
inline constexpr const char* kIOHIDSerialNumberKey = "SerialNumber";
inline constexpr const char* kIOHIDDeviceAddressKey = "DeviceAddress";
inline constexpr const char* kIOHIDLocationIDKey = "LocationID";
inline constexpr const char* kIOHIDPhysicalDeviceUniqueIDKey = "PhysicalDeviceUniqueID";
inline constexpr const char* kIOHIDDeviceUsagePairsKey = "DeviceUsagePairs";
inline constexpr const char* kIOHIDDeviceUsagePageKey = "DeviceUsagePage";
inline constexpr const char* kIOHIDDeviceUsageKey = "DeviceUsage";
inline constexpr const char* kIOHIDMaxInputReportSizeKey = "MaxInputReportSize";
inline constexpr const char* kIOHIDMaxOutputReportSizeKey = "MaxOutputReportSize";
inline constexpr const char* kIOHIDMaxFeatureReportSizeKey = "MaxFeatureReportSize";

inline constexpr const char* kTransportUsb = "USB";
inline constexpr const char* kTransportBluetooth = "Bluetooth";
inline constexpr const char* kTransportBluetoothLowEnergy = "Bluetooth Low Energy";

// One usage pair of a device, or of a matching rule (no usage: any usage of the page).
struct HidUsagePair {
    long page = 0;
    std::optional<long> usage;
    bool operator==(const HidUsagePair& other) const = default;
};
using HidUsagePairs = std::vector<HidUsagePair>;

// A property value: absent, a number, a string, or the usage-pair array.
using HidProperty = std::variant<std::monostate, long, std::string, HidUsagePairs>;

// One matching rule: a vendor and the usage pairs of which a device needs one (none: any device of
// the vendor).
struct HidMatching {
    long vendor = 0;
    HidUsagePairs pairs;
};

class CFObject {
public:
    virtual ~CFObject() = default;
    virtual CFTypeID type_id() const = 0;
};
using CFTypeRef = std::shared_ptr<CFObject>;

// Made by an abstraction layer; only that layer looks inside.
class IOHIDManager : public CFObject {
public:
    CFTypeID type_id() const override { return kIOHIDManagerTypeID; }
};
class IOHIDDevice : public CFObject {
public:
    CFTypeID type_id() const override { return kIOHIDDeviceTypeID; }
};
using IOHIDManagerRef = std::shared_ptr<IOHIDManager>;
using IOHIDDeviceRef = std::shared_ptr<IOHIDDevice>;

class CFSet : public CFObject {
public:
    explicit CFSet(std::vector<CFTypeRef> values) : values(std::move(values)) {}
    CFTypeID type_id() const override { return kCFSetTypeID; }
    const std::vector<CFTypeRef> values;
};
using CFSetRef = std::shared_ptr<CFSet>;

using CFRunLoopRef = std::shared_ptr<platform::RunLoop>;

// A descriptor a run loop watches, with what to call when it is ready.
class CFRunLoopSource : public CFObject {
public:
    CFRunLoopSource(int fd, std::function<void(short)> callback) : fd(fd), callback(std::move(callback)) {}
    CFTypeID type_id() const override { return kCFRunLoopSourceTypeID; }
    const int fd;
    const std::function<void(short)> callback;
    platform::RunLoop::SourceId id = 0; // set while added to a loop
};
using CFRunLoopSourceRef = std::shared_ptr<CFRunLoopSource>;

using IOHIDDeviceCallback = void (*)(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
using IOHIDReportCallback = void (*)(void* context, IOReturn result, void* sender, IOHIDReportType type,
                                     std::uint32_t reportID, std::uint8_t* report, CFIndex length);
using CFSetApplierFunction = void (*)(const CFTypeRef& value, void* context);

} // namespace platform::iokit
