/*
 * Declares the abstract layer: one pure virtual for each HID-manager, HID-device, registry, CF
 * set, retain and run-loop call, using the shared-pointer references of IOKitTypes.h. A transport
 * written against it can be driven by the hidraw-backed implementation or by a test's script. The
 * class also holds the process-wide mutex that MacOSAbstractionLayer takes around its HID and
 * registry forwards. Its destructor is protected and not virtual, so no code can delete a layer
 * through this interface; each layer is owned and destroyed as its concrete type.
 */
#pragma once

#include <mutex>

#include "platform/iokit/IOKitTypes.h"

namespace devio {

using namespace platform::iokit;

// One operation per HID-manager, HID-device and run-loop call the transports make, in this order,
// under the platform's own names. The product's implementation is MacOSAbstractionLayerImpl; tests
// put a scripted one in place.
class IMacOSAbstractionLayer {
public:
    // Serialises the HID and registry calls (slots 0 to 17) made through MacOSAbstractionLayer.
    static std::mutex m_iohid_mutex;

    virtual IOHIDManagerRef IOHIDManagerCreate(void* allocator, IOOptionBits options) = 0;
    virtual IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, IOOptionBits options) = 0;
    virtual CFSetRef IOHIDManagerCopyDevices(const IOHIDManagerRef& manager) = 0;
    // matching is a pointer so a caller can pass null; the hidraw layer treats null as an empty
    // rule list.
    virtual void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager,
                                               const HidMatching* matching) = 0;
    virtual void IOHIDManagerSetDeviceMatchingMultiple(const IOHIDManagerRef& manager,
                                                       const std::vector<HidMatching>* multiple) = 0;
    // The callback is a plain function pointer, so any per-caller state must travel in context.
    virtual void IOHIDManagerRegisterDeviceMatchingCallback(const IOHIDManagerRef& manager,
                                                            IOHIDDeviceCallback callback, void* context) = 0;
    virtual void IOHIDManagerRegisterDeviceRemovalCallback(const IOHIDManagerRef& manager,
                                                           IOHIDDeviceCallback callback, void* context) = 0;
    // mode names a run-loop mode such as kCFRunLoopDefaultMode; the hidraw layer ignores it and
    // schedules on the loop alone.
    virtual void IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager, const CFRunLoopRef& runLoop,
                                                 const char* mode) = 0;
    virtual void IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager,
                                                   const CFRunLoopRef& runLoop, const char* mode) = 0;
    virtual io_service_t IOHIDDeviceGetService(const IOHIDDeviceRef& device) = 0;
    // path must have room for kIORegistryPathSize bytes, the most copy_registry_path writes,
    // terminator included.
    virtual kern_return_t IORegistryEntryGetPath(io_service_t entry, const char* plane, char* path) = 0;
    virtual void IOHIDDeviceScheduleWithRunLoop(const IOHIDDeviceRef& device, const CFRunLoopRef& runLoop,
                                                const char* mode) = 0;
    virtual void IOHIDDeviceUnscheduleFromRunLoop(const IOHIDDeviceRef& device, const CFRunLoopRef& runLoop,
                                                  const char* mode) = 0;
    virtual IOReturn IOHIDDeviceClose(const IOHIDDeviceRef& device, IOOptionBits options) = 0;
    virtual IOReturn IOHIDDeviceSetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                          CFIndex reportID, const std::uint8_t* report, CFIndex length) = 0;
    virtual HidProperty IOHIDDeviceGetProperty(const IOHIDDeviceRef& device, const char* key) = 0;
    virtual IOReturn IOHIDDeviceOpen(const IOHIDDeviceRef& device, IOOptionBits options) = 0;
    virtual void IOHIDDeviceRegisterInputReportCallback(const IOHIDDeviceRef& device, std::uint8_t* report,
                                                        CFIndex reportLength, IOHIDReportCallback callback,
                                                        void* context) = 0;
    virtual void CFSetApplyFunction(const CFSetRef& set, CFSetApplierFunction applier, void* context) = 0;
    // Retaining returns the object: with shared references, a retain is one more copy of the
    // pointer.
    virtual CFTypeRef CFRetain(const CFTypeRef& object) = 0;
    virtual CFIndex CFGetRetainCount(const CFTypeRef& object) = 0;
    virtual void CFRelease(const CFTypeRef& object) = 0;
    virtual void CFRunLoopStop(const CFRunLoopRef& runLoop) = 0;
    virtual void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                                    const char* mode) = 0;
    virtual void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                                       const char* mode) = 0;
    virtual void CFRunLoopRun() = 0;
    virtual CFRunLoopRef CFRunLoopGetCurrent() = 0;
    virtual CFTypeID CFGetTypeID(const CFTypeRef& object) = 0;
    // Feature reports are read through the layer too, so a scripted layer sees every call.
    virtual IOReturn IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                          CFIndex reportID, std::uint8_t* report, CFIndex* length) = 0;

protected:
    // Because this destructor is protected and non-virtual, deleting through an
    // IMacOSAbstractionLayer* does not compile. MacOSAbstractionLayer declares its own public
    // virtual destructor for its subclasses.
    ~IMacOSAbstractionLayer() = default;
};

} // namespace devio
