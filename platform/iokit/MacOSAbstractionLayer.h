/*
 * Declares the process-wide dispatching layer. Each override forwards to whatever impl() returns
 * at the moment of the call, so SetAbstractionLayerImpl changes where every later call goes
 * without touching the transports derived from this class. The eighteen HID-manager, HID-device
 * and registry operations hold m_iohid_mutex for the length of the forwarded call. The CF set,
 * retain, run-loop and type calls and IOHIDDeviceGetReport are forwarded without it. The chosen
 * implementation lives in the atomic g_pImpl, which is filled with the platform layer the first
 * time impl() finds it null.
 */
#pragma once

#include <atomic>

#include "platform/iokit/IMacOSAbstractionLayer.h"

namespace devio {

// The base of the HID bus and the HID device: every operation goes to the process's current layer
// (the platform's unless a test set another), the HID and registry ones under the call lock.
class MacOSAbstractionLayer : public IMacOSAbstractionLayer {
public:
    // The caller owns impl, which must outlive every transport object; null returns to the platform's
    // layer at the next call. Call it only while no transport object works.
    static void SetAbstractionLayerImpl(IMacOSAbstractionLayer* impl);
    // The layer the next call goes to.
    static IMacOSAbstractionLayer* impl();

    // This class has no per-instance state: every instance shares g_pImpl, so any two transport
    // objects reach the same layer.
    IOHIDManagerRef IOHIDManagerCreate(void* allocator, IOOptionBits options) override;
    IOReturn IOHIDManagerClose(const IOHIDManagerRef& manager, IOOptionBits options) override;
    CFSetRef IOHIDManagerCopyDevices(const IOHIDManagerRef& manager) override;
    void IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager, const HidMatching* matching) override;
    void IOHIDManagerSetDeviceMatchingMultiple(const IOHIDManagerRef& manager,
                                               const std::vector<HidMatching>* multiple) override;
    void IOHIDManagerRegisterDeviceMatchingCallback(const IOHIDManagerRef& manager,
                                                    IOHIDDeviceCallback callback, void* context) override;
    void IOHIDManagerRegisterDeviceRemovalCallback(const IOHIDManagerRef& manager,
                                                   IOHIDDeviceCallback callback, void* context) override;
    void IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager, const CFRunLoopRef& runLoop,
                                         const char* mode) override;
    void IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager, const CFRunLoopRef& runLoop,
                                           const char* mode) override;
    io_service_t IOHIDDeviceGetService(const IOHIDDeviceRef& device) override;
    kern_return_t IORegistryEntryGetPath(io_service_t entry, const char* plane, char* path) override;
    void IOHIDDeviceScheduleWithRunLoop(const IOHIDDeviceRef& device, const CFRunLoopRef& runLoop,
                                        const char* mode) override;
    void IOHIDDeviceUnscheduleFromRunLoop(const IOHIDDeviceRef& device, const CFRunLoopRef& runLoop,
                                          const char* mode) override;
    IOReturn IOHIDDeviceClose(const IOHIDDeviceRef& device, IOOptionBits options) override;
    IOReturn IOHIDDeviceSetReport(const IOHIDDeviceRef& device, IOHIDReportType type, CFIndex reportID,
                                  const std::uint8_t* report, CFIndex length) override;
    HidProperty IOHIDDeviceGetProperty(const IOHIDDeviceRef& device, const char* key) override;
    IOReturn IOHIDDeviceOpen(const IOHIDDeviceRef& device, IOOptionBits options) override;
    void IOHIDDeviceRegisterInputReportCallback(const IOHIDDeviceRef& device, std::uint8_t* report,
                                                CFIndex reportLength, IOHIDReportCallback callback,
                                                void* context) override;
    void CFSetApplyFunction(const CFSetRef& set, CFSetApplierFunction applier, void* context) override;
    // Each of these goes straight to impl() and returns its answer unchanged.
    CFTypeRef CFRetain(const CFTypeRef& object) override;
    CFIndex CFGetRetainCount(const CFTypeRef& object) override;
    void CFRelease(const CFTypeRef& object) override;
    void CFRunLoopStop(const CFRunLoopRef& runLoop) override;
    void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                            const char* mode) override;
    void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                               const char* mode) override;
    void CFRunLoopRun() override;
    CFRunLoopRef CFRunLoopGetCurrent() override;
    CFTypeID CFGetTypeID(const CFTypeRef& object) override;
    IOReturn IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type, CFIndex reportID,
                                  std::uint8_t* report, CFIndex* length) override;

    // Unlike the interface's destructor, this one is public and virtual, so a transport derived
    // from this class can be deleted through a MacOSAbstractionLayer pointer.
    virtual ~MacOSAbstractionLayer() = default;

private:
    // Holds either the caller's layer or the address of the static platform layer; this class
    // never deletes it. The pointer is atomic so that impl() and SetAbstractionLayerImpl on
    // different threads do not race on the pointer itself.
    static std::atomic<IMacOSAbstractionLayer*> g_pImpl;
};

} // namespace devio
