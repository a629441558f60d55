#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/iokit/CoreFoundationLayer.h"
#include "platform/iokit/HidrawNodeTable.h"
#include "platform/iokit/HidrawOpener.h"

// The product's layer: HID managers and devices on hidraw nodes, named by a sysfs class folder and a
// dev folder, opened through an opener. g_macOSImpl uses /sys/class/hidraw, /dev and the system calls.
class MacOSAbstractionLayerImpl : public devio::CoreFoundationLayer {
public:
    static constexpr const char* kSysfsRoot = "/sys/class/hidraw";
    static constexpr const char* kDevRoot = "/dev";

    MacOSAbstractionLayerImpl(std::string sysfs_root, std::string dev_root,
                              std::shared_ptr<platform::iokit::IHidrawOpener> opener);
    virtual ~MacOSAbstractionLayerImpl() = default;

    static MacOSAbstractionLayerImpl g_macOSImpl;

    // The input-monitoring question on this platform: access(2) to the device's node, for reading
    // (kIOHIDRequestTypeListenEvent, 1) or writing (kIOHIDRequestTypePostEvent, 0). 0 granted,
    // 1 denied, 2 unknown (a device that is no hidraw node, or whose node has gone). Without a device, the process-wide
    // question: denied while a node of the maker's vendor is present that this user cannot open.
    static int IOHIDCheckAccess(const devio::IOHIDDeviceRef& device, int requestType);

    // Why the last listing of this manager failed; empty when it worked.
    static std::string listing_error(const devio::IOHIDManagerRef& manager);

    devio::IOHIDManagerRef IOHIDManagerCreate(void* allocator, devio::IOOptionBits options) override;
    devio::IOReturn IOHIDManagerClose(const devio::IOHIDManagerRef& manager,
                                      devio::IOOptionBits options) override;
    devio::CFSetRef IOHIDManagerCopyDevices(const devio::IOHIDManagerRef& manager) override;
    void IOHIDManagerSetDeviceMatching(const devio::IOHIDManagerRef& manager,
                                       const devio::HidMatching* matching) override;
    void IOHIDManagerSetDeviceMatchingMultiple(const devio::IOHIDManagerRef& manager,
                                               const std::vector<devio::HidMatching>* multiple) override;
    void IOHIDManagerRegisterDeviceMatchingCallback(const devio::IOHIDManagerRef& manager,
                                                    devio::IOHIDDeviceCallback callback,
                                                    void* context) override;
    void IOHIDManagerRegisterDeviceRemovalCallback(const devio::IOHIDManagerRef& manager,
                                                   devio::IOHIDDeviceCallback callback,
                                                   void* context) override;
    void IOHIDManagerScheduleWithRunLoop(const devio::IOHIDManagerRef& manager,
                                         const devio::CFRunLoopRef& runLoop, const char* mode) override;
    void IOHIDManagerUnscheduleFromRunLoop(const devio::IOHIDManagerRef& manager,
                                           const devio::CFRunLoopRef& runLoop, const char* mode) override;
    devio::io_service_t IOHIDDeviceGetService(const devio::IOHIDDeviceRef& device) override;
    devio::kern_return_t IORegistryEntryGetPath(devio::io_service_t entry, const char* plane,
                                                char* path) override;
    void IOHIDDeviceScheduleWithRunLoop(const devio::IOHIDDeviceRef& device,
                                        const devio::CFRunLoopRef& runLoop, const char* mode) override;
    void IOHIDDeviceUnscheduleFromRunLoop(const devio::IOHIDDeviceRef& device,
                                          const devio::CFRunLoopRef& runLoop, const char* mode) override;
    devio::IOReturn IOHIDDeviceClose(const devio::IOHIDDeviceRef& device,
                                     devio::IOOptionBits options) override;
    devio::IOReturn IOHIDDeviceSetReport(const devio::IOHIDDeviceRef& device, devio::IOHIDReportType type,
                                         devio::CFIndex reportID, const std::uint8_t* report,
                                         devio::CFIndex length) override;
    devio::HidProperty IOHIDDeviceGetProperty(const devio::IOHIDDeviceRef& device, const char* key) override;
    devio::IOReturn IOHIDDeviceOpen(const devio::IOHIDDeviceRef& device,
                                    devio::IOOptionBits options) override;
    void IOHIDDeviceRegisterInputReportCallback(const devio::IOHIDDeviceRef& device, std::uint8_t* report,
                                                devio::CFIndex reportLength,
                                                devio::IOHIDReportCallback callback, void* context) override;
    devio::IOReturn IOHIDDeviceGetReport(const devio::IOHIDDeviceRef& device, devio::IOHIDReportType type,
                                         devio::CFIndex reportID, std::uint8_t* report,
                                         devio::CFIndex* length) override;

protected:
    // For tests: called by every listing of a HID manager between its reading of the folder and its
    // look at the names, on the listing's thread.
    void set_folder_read_seam(std::function<void()> seam) { m_table->set_folder_read_seam(std::move(seam)); }

private:
    const std::shared_ptr<platform::iokit::HidrawNodeTable> m_table;
};
