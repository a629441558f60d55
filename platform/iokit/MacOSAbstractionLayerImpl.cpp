/*
 * Implements the platform layer on hidraw device nodes. The constructor builds one HidrawNodeTable
 * from a sysfs root, a device root and an opener, and every manager the layer creates shares that
 * table. Most operations first downcast the reference to HidrawManager or HidrawDevice: for a null
 * or foreign reference, setters do nothing and getters return a failure value. Run-loop modes,
 * allocators and option bits are accepted and ignored. IOHIDCheckAccess and listing_error are
 * additions beyond the interface.
 */
#include "platform/iokit/MacOSAbstractionLayerImpl.h"

#include <cerrno>
#include <unistd.h>

#include "platform/iokit/HidrawManager.h"
#include "platform/iokit/HidrawNode.h"
#include "platform/iokit/MacOSAbstractionLayer.h"

using namespace platform::iokit;

// Built during static initialisation from kSysfsRoot, kDevRoot and the system opener.
// MacOSAbstractionLayer::impl() hands out this object's address.
MacOSAbstractionLayerImpl MacOSAbstractionLayerImpl::g_macOSImpl(kSysfsRoot, kDevRoot,
                                                                 std::make_shared<SystemHidrawOpener>());

namespace mac_os_abstraction_layer_impl_detail {

// dynamic_cast yields null both for a null reference and for an object of another class, such as a
// test's manager; every caller below checks for null before use.
HidrawManager* hidraw(const IOHIDManagerRef& manager) {
    return dynamic_cast<HidrawManager*>(manager.get());
}

HidrawDevice* hidraw(const IOHIDDeviceRef& device) {
    return dynamic_cast<HidrawDevice*>(device.get());
}

} // namespace mac_os_abstraction_layer_impl_detail

// The table takes both roots and the opener by move. The layer keeps only the shared table, which
// each later manager receives.
MacOSAbstractionLayerImpl::MacOSAbstractionLayerImpl(std::string sysfs_root, std::string dev_root,
                                                     std::shared_ptr<IHidrawOpener> opener)
    : m_table(
          std::make_shared<HidrawNodeTable>(std::move(sysfs_root), std::move(dev_root), std::move(opener))) {}

// Answers a permission question with 0 for granted, 1 for denied and 2 for unknown; a requestType
// of 1 asks about reading, and any other value asks about writing.
int MacOSAbstractionLayerImpl::IOHIDCheckAccess(const IOHIDDeviceRef& device, int requestType) {
    constexpr int kListen = 1;
    constexpr int kGranted = 0;
    constexpr int kDenied = 1;
    constexpr int kUnknown = 2;
    if (!device) {
        // The process-wide question, asked of the layer in use: a layer of another kind has no
        // nodes a user could be refused.
        auto* layer = dynamic_cast<MacOSAbstractionLayerImpl*>(devio::MacOSAbstractionLayer::impl());
        // The answer is kDenied only when the table reports it refuses a node of kMakerVendorId;
        // otherwise, including when the current layer is another class, it is kGranted.
        return layer != nullptr && layer->m_table->refuses_node_of(kMakerVendorId) ? kDenied : kGranted;
    }
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    // A device whose node has gone is no node any more, whatever device has taken its name.
    if (own == nullptr || !own->instance().present()) {
        return kUnknown;
    }
    // access() checks the node against the process's real ids; for example, requestType 1 on a
    // readable node gives 0 at once.
    if (::access(own->node_path().c_str(), requestType == kListen ? R_OK : W_OK) == 0) {
        return kGranted;
    }
    // errno is read straight after access(). Other failures, such as the node vanishing in between
    // (ENOENT), count as unknown rather than denied.
    return errno == EACCES || errno == EPERM ? kDenied : kUnknown;
}

std::string MacOSAbstractionLayerImpl::listing_error(const IOHIDManagerRef& manager) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager);
    // A manager of another kind reports an empty string.
    return own ? own->listing_error() : std::string();
}

IOHIDManagerRef MacOSAbstractionLayerImpl::IOHIDManagerCreate(void* /*allocator*/, IOOptionBits /*options*/) {
    // Each call makes a new manager, and every one of them shares this layer's table.
    return std::make_shared<HidrawManager>(m_table);
}

IOReturn MacOSAbstractionLayerImpl::IOHIDManagerClose(const IOHIDManagerRef& manager,
                                                      IOOptionBits /*options*/) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        // Closing passes a null loop to unschedule and reports success; nothing else is touched
        // here.
        own->unschedule(nullptr);
        return kIOReturnSuccess;
    }
    return kIOReturnError;
}

CFSetRef MacOSAbstractionLayerImpl::IOHIDManagerCopyDevices(const IOHIDManagerRef& manager) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager);
    // Returns null for a manager of another kind, which callers must handle before applying a
    // function to the set.
    return own ? own->copy_devices() : nullptr;
}

void MacOSAbstractionLayerImpl::IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& manager,
                                                              const HidMatching* matching) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        // A single rule becomes a one-element list and a null rule becomes an empty list, so both
        // matching calls reach set_matching in the same form; for example, {vendor 5, no pairs}
        // becomes a list of one rule.
        own->set_matching(matching ? std::vector<HidMatching>{*matching} : std::vector<HidMatching>{});
    }
}

void MacOSAbstractionLayerImpl::IOHIDManagerSetDeviceMatchingMultiple(
    const IOHIDManagerRef& manager, const std::vector<HidMatching>* multiple) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        // The list is copied into set_matching; null becomes an empty list.
        own->set_matching(multiple ? *multiple : std::vector<HidMatching>{});
    }
}

void MacOSAbstractionLayerImpl::IOHIDManagerRegisterDeviceMatchingCallback(const IOHIDManagerRef& manager,
                                                                           IOHIDDeviceCallback callback,
                                                                           void* context) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        // Only a HidrawManager stores the callback and context; any other manager drops them.
        own->set_matching_callback(callback, context);
    }
}

void MacOSAbstractionLayerImpl::IOHIDManagerRegisterDeviceRemovalCallback(const IOHIDManagerRef& manager,
                                                                          IOHIDDeviceCallback callback,
                                                                          void* context) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        own->set_removal_callback(callback, context);
    }
}

void MacOSAbstractionLayerImpl::IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& manager,
                                                                const CFRunLoopRef& runLoop,
                                                                const char* /*mode*/) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        // Schedules on the given loop only; the mode name never reaches the manager.
        own->schedule(runLoop);
    }
}

void MacOSAbstractionLayerImpl::IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& manager,
                                                                  const CFRunLoopRef& runLoop,
                                                                  const char* /*mode*/) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(manager)) {
        own->unschedule(runLoop);
    }
}

io_service_t MacOSAbstractionLayerImpl::IOHIDDeviceGetService(const IOHIDDeviceRef& device) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    return own ? own->service() : 0;
}

kern_return_t MacOSAbstractionLayerImpl::IORegistryEntryGetPath(io_service_t entry, const char* /*plane*/,
                                                                char* path) {
    // The plane is ignored, and the table alone resolves the entry, with no device downcast.
    return m_table->registry_path(entry, path);
}

void MacOSAbstractionLayerImpl::IOHIDDeviceScheduleWithRunLoop(const IOHIDDeviceRef& device,
                                                               const CFRunLoopRef& runLoop,
                                                               const char* /*mode*/) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device)) {
        own->schedule(runLoop);
    }
}

void MacOSAbstractionLayerImpl::IOHIDDeviceUnscheduleFromRunLoop(const IOHIDDeviceRef& device,
                                                                 const CFRunLoopRef& runLoop,
                                                                 const char* /*mode*/) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device)) {
        own->unschedule(runLoop);
    }
}

IOReturn MacOSAbstractionLayerImpl::IOHIDDeviceClose(const IOHIDDeviceRef& device, IOOptionBits /*options*/) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    // Open and close fail with kIOReturnError on a foreign device, while the report calls use
    // kIOReturnNotOpen.
    return own ? own->close() : kIOReturnError;
}

IOReturn MacOSAbstractionLayerImpl::IOHIDDeviceSetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                                         CFIndex reportID, const std::uint8_t* report,
                                                         CFIndex length) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    return own ? own->set_report(type, reportID, report, length) : kIOReturnNotOpen;
}

HidProperty MacOSAbstractionLayerImpl::IOHIDDeviceGetProperty(const IOHIDDeviceRef& device, const char* key) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    // A null key gives the absent value, std::monostate, and so does a foreign device.
    return own && key ? own->property(key) : HidProperty{};
}

IOReturn MacOSAbstractionLayerImpl::IOHIDDeviceOpen(const IOHIDDeviceRef& device, IOOptionBits /*options*/) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    return own ? own->open() : kIOReturnError;
}

void MacOSAbstractionLayerImpl::IOHIDDeviceRegisterInputReportCallback(const IOHIDDeviceRef& device,
                                                                       std::uint8_t* report,
                                                                       CFIndex reportLength,
                                                                       IOHIDReportCallback callback,
                                                                       void* context) {
    if (auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device)) {
        // report and reportLength go to the device as given; a foreign device ignores the
        // registration.
        own->register_input(report, reportLength, callback, context);
    }
}

IOReturn MacOSAbstractionLayerImpl::IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type,
                                                         CFIndex reportID, std::uint8_t* report,
                                                         CFIndex* length) {
    auto* own = mac_os_abstraction_layer_impl_detail::hidraw(device);
    // The buffer and the length pointer go to the device as given; a foreign device gets
    // kIOReturnNotOpen, with neither of them touched.
    return own ? own->get_report(type, reportID, report, length) : kIOReturnNotOpen;
}
