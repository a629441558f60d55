/*
 * Implements the dispatching layer. impl() reads the atomic g_pImpl; when it is null, impl()
 * stores and returns the address of MacOSAbstractionLayerImpl::g_macOSImpl, so the platform layer
 * is picked lazily, and picked again after a reset to null. The HID-manager, HID-device and
 * registry methods wrap their forward in locked(). locked() holds the static m_iohid_mutex while
 * the chosen layer runs, so those calls happen one at a time across every transport object in the
 * process. The CF and run-loop methods and IOHIDDeviceGetReport call impl() directly.
 */
#include "platform/iokit/MacOSAbstractionLayer.h"

#include "platform/iokit/MacOSAbstractionLayerImpl.h"

namespace devio {

// Defined once here for the whole process; every MacOSAbstractionLayer instance on every thread
// shares this one mutex.
std::mutex IMacOSAbstractionLayer::m_iohid_mutex;
// Starts null, so the first impl() call decides the layer unless SetAbstractionLayerImpl ran
// earlier.
std::atomic<IMacOSAbstractionLayer*> MacOSAbstractionLayer::g_pImpl{nullptr};

namespace mac_os_abstraction_layer_detail {

// The HID and registry calls, one at a time for the whole process.
template <typename Call>
auto locked(Call&& call) {
    // std::mutex is not recursive: a layer that called back into a locked MacOSAbstractionLayer
    // operation from inside this call would block forever on its own thread.
    std::lock_guard lock(IMacOSAbstractionLayer::m_iohid_mutex);
    // impl() is read while the lock is held, so the layer is chosen per call. The auto return type
    // lets the same helper return a value or void, since returning a void expression is allowed.
    return call(MacOSAbstractionLayer::impl());
}

} // namespace mac_os_abstraction_layer_detail

void MacOSAbstractionLayer::SetAbstractionLayerImpl(IMacOSAbstractionLayer* impl) {
    // A plain atomic store that takes no lock, so a forward already inside locked() finishes on
    // the layer it has already read.
    g_pImpl = impl;
}

IMacOSAbstractionLayer* MacOSAbstractionLayer::impl() {
    // A single atomic load, so the null test and the return use the same value even if another
    // thread stores in between.
    IMacOSAbstractionLayer* current = g_pImpl;
    if (current == nullptr) {
        // Two threads that both find null both store this same address, so the outcome does not
        // depend on which one stores first.
        current = &MacOSAbstractionLayerImpl::g_macOSImpl;
        g_pImpl = current;
    }
    return current;
}

// The layer's answer, such as a fresh manager reference, is built while the lock is held; the lock
// is released as locked() returns.
IOHIDManagerRef MacOSAbstractionLayer::IOHIDManagerCreate(void* allocator, IOOptionBits options) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDManagerCreate(allocator, options); });
}

IOReturn MacOSAbstractionLayer::IOHIDManagerClose(const IOHIDManagerRef& manager, IOOptionBits options) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDManagerClose(manager, options); });
}

CFSetRef MacOSAbstractionLayer::IOHIDManagerCopyDevices(const IOHIDManagerRef& manager) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDManagerCopyDevices(manager); });
}

void MacOSAbstractionLayer::IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager,
                                                          const HidMatching* matching) {
    // Void operations go through the same helper. Capturing by reference is sound because locked()
    // runs the lambda before it returns.
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerSetDeviceMatching(manager, matching); });
}

void MacOSAbstractionLayer::IOHIDManagerSetDeviceMatchingMultiple(const IOHIDManagerRef& manager,
                                                                  const std::vector<HidMatching>* multiple) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerSetDeviceMatchingMultiple(manager, multiple); });
}

void MacOSAbstractionLayer::IOHIDManagerRegisterDeviceMatchingCallback(const IOHIDManagerRef& manager,
                                                                       IOHIDDeviceCallback callback,
                                                                       void* context) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerRegisterDeviceMatchingCallback(manager, callback, context); });
}

void MacOSAbstractionLayer::IOHIDManagerRegisterDeviceRemovalCallback(const IOHIDManagerRef& manager,
                                                                      IOHIDDeviceCallback callback,
                                                                      void* context) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerRegisterDeviceRemovalCallback(manager, callback, context); });
}

void MacOSAbstractionLayer::IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager,
                                                            const CFRunLoopRef& runLoop, const char* mode) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerScheduleWithRunLoop(manager, runLoop, mode); });
}

void MacOSAbstractionLayer::IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager,
                                                              const CFRunLoopRef& runLoop, const char* mode) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDManagerUnscheduleFromRunLoop(manager, runLoop, mode); });
}

io_service_t MacOSAbstractionLayer::IOHIDDeviceGetService(const IOHIDDeviceRef& device) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDDeviceGetService(device); });
}

kern_return_t MacOSAbstractionLayer::IORegistryEntryGetPath(io_service_t entry, const char* plane,
                                                            char* path) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IORegistryEntryGetPath(entry, plane, path); });
}

void MacOSAbstractionLayer::IOHIDDeviceScheduleWithRunLoop(const IOHIDDeviceRef& device,
                                                           const CFRunLoopRef& runLoop, const char* mode) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDDeviceScheduleWithRunLoop(device, runLoop, mode); });
}

void MacOSAbstractionLayer::IOHIDDeviceUnscheduleFromRunLoop(const IOHIDDeviceRef& device,
                                                             const CFRunLoopRef& runLoop, const char* mode) {
    mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { layer->IOHIDDeviceUnscheduleFromRunLoop(device, runLoop, mode); });
}

IOReturn MacOSAbstractionLayer::IOHIDDeviceClose(const IOHIDDeviceRef& device, IOOptionBits options) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDDeviceClose(device, options); });
}

IOReturn MacOSAbstractionLayer::IOHIDDeviceSetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                                     CFIndex reportID, const std::uint8_t* report,
                                                     CFIndex length) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDDeviceSetReport(device, type, reportID, report, length); });
}

HidProperty MacOSAbstractionLayer::IOHIDDeviceGetProperty(const IOHIDDeviceRef& device, const char* key) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDDeviceGetProperty(device, key); });
}

IOReturn MacOSAbstractionLayer::IOHIDDeviceOpen(const IOHIDDeviceRef& device, IOOptionBits options) {
    return mac_os_abstraction_layer_detail::locked(
        [&](auto* layer) { return layer->IOHIDDeviceOpen(device, options); });
}

void MacOSAbstractionLayer::IOHIDDeviceRegisterInputReportCallback(const IOHIDDeviceRef& device,
                                                                   std::uint8_t* report, CFIndex reportLength,
                                                                   IOHIDReportCallback callback,
                                                                   void* context) {
    mac_os_abstraction_layer_detail::locked([&](auto* layer) {
        layer->IOHIDDeviceRegisterInputReportCallback(device, report, reportLength, callback, context);
    });
}

void MacOSAbstractionLayer::CFSetApplyFunction(const CFSetRef& set, CFSetApplierFunction applier,
                                               void* context) {
    // Left unlocked because an applier that calls a locked operation, say IOHIDDeviceGetProperty
    // on each device of the set, would otherwise deadlock on the non-recursive m_iohid_mutex.
    impl()->CFSetApplyFunction(set, applier, context);
}

// Retain, retain count and release are forwarded without the lock, and the layer's value is
// returned as it is.
CFTypeRef MacOSAbstractionLayer::CFRetain(const CFTypeRef& object) {
    return impl()->CFRetain(object);
}

CFIndex MacOSAbstractionLayer::CFGetRetainCount(const CFTypeRef& object) {
    return impl()->CFGetRetainCount(object);
}

void MacOSAbstractionLayer::CFRelease(const CFTypeRef& object) {
    impl()->CFRelease(object);
}

void MacOSAbstractionLayer::CFRunLoopStop(const CFRunLoopRef& runLoop) {
    // Stop takes no lock, so it never waits on a thread that is inside a locked operation.
    impl()->CFRunLoopStop(runLoop);
}

void MacOSAbstractionLayer::CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                                               const char* mode) {
    // Adding and removing sources are forwarded without the lock, like the other run-loop calls.
    impl()->CFRunLoopAddSource(runLoop, source, mode);
}

void MacOSAbstractionLayer::CFRunLoopRemoveSource(const CFRunLoopRef& runLoop,
                                                  const CFRunLoopSourceRef& source, const char* mode) {
    impl()->CFRunLoopRemoveSource(runLoop, source, mode);
}

void MacOSAbstractionLayer::CFRunLoopRun() {
    // Runs without the lock because this call blocks for as long as the loop runs. Holding the
    // lock that long would stall every other thread's HID call and deadlock any callback that
    // makes one.
    impl()->CFRunLoopRun();
}

CFRunLoopRef MacOSAbstractionLayer::CFRunLoopGetCurrent() {
    return impl()->CFRunLoopGetCurrent();
}

CFTypeID MacOSAbstractionLayer::CFGetTypeID(const CFTypeRef& object) {
    return impl()->CFGetTypeID(object);
}

IOReturn MacOSAbstractionLayer::IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                                     CFIndex reportID, std::uint8_t* report,
                                                     CFIndex* length) {
    return impl()->IOHIDDeviceGetReport(device, type, reportID, report, length);
}

} // namespace devio
