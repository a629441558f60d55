#pragma once

#include <atomic>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporarySysfsTree.h"
#include "support/ToldOnce.h"

namespace testsupport {

// The product's hidraw layer, whose HID managers' loops a test can hold before they run, as a loaded
// machine may hold their threads: what happens to the nodes meanwhile reaches a manager only then.
class HoldableHidrawLayer : public MacOSAbstractionLayerImpl {
public:
    HoldableHidrawLayer(std::string sysfs_root, std::string dev_root,
                        std::shared_ptr<platform::iokit::IHidrawOpener> opener);

    // From now on a thread about to run a loop that a HID manager is scheduled on waits there until
    // the release, or at most the test's event bound, so that a failed test still ends. A layer is
    // held once: after the release its loops run freely.
    void hold_manager_loops();
    void release_manager_loops();

    void IOHIDManagerScheduleWithRunLoop(const devio::IOHIDManagerRef& manager, const devio::CFRunLoopRef& runLoop,
                                         const char* mode) override;
    void CFRunLoopRun() override;

    // How many times an owner of a device has closed it, so that a test can wait for a reader that ends
    // on its own.
    devio::IOReturn IOHIDDeviceClose(const devio::IOHIDDeviceRef& device, devio::IOOptionBits options) override;
    int device_closes() const { return m_deviceCloses; }

    // The next listing of a HID manager (a listing of devices, a first scan, a rescan) waits between
    // its reading of the folder and its look at the names, as a descheduled thread may, until the
    // test lets it go (or at most the test's event bound). listing_held() waits until it is there.
    void hold_next_listing();
    bool listing_held();
    void release_listing();

    // The handles the managers' listings handed out, the last one of each node name.
    devio::CFSetRef IOHIDManagerCopyDevices(const devio::IOHIDManagerRef& manager) override;
    std::weak_ptr<devio::IOHIDDevice> listed_handle(const std::string& name) const;

private:
    struct ListingHold {
        std::atomic<bool> armed = false;
        ToldOnce held;
        ToldOnce released;
    };

    std::shared_ptr<ListingHold> m_listingHold = std::make_shared<ListingHold>();
    std::atomic<int> m_deviceCloses = 0;
    std::atomic<bool> m_holding = false;
    ToldOnce m_released;
    mutable std::mutex m_mutex; // guards the two below
    std::vector<std::weak_ptr<platform::RunLoop>> m_managerLoops;
    std::map<std::string, std::weak_ptr<devio::IOHIDDevice>> m_listed;
};

// The product's hidraw layer on a throw-away sysfs tree, the process's HID layer while it lives, so
// that whatever asks the layer reads the test's nodes and never the host's. Starts with no nodes.
class TemporaryHidrawLayer {
public:
    TemporaryHidrawLayer();
    ~TemporaryHidrawLayer();
    TemporaryHidrawLayer(const TemporaryHidrawLayer&) = delete;
    TemporaryHidrawLayer& operator=(const TemporaryHidrawLayer&) = delete;

    TemporarySysfsTree tree;
    const std::shared_ptr<SocketHidrawOpener> opener = std::make_shared<SocketHidrawOpener>();

private:
    MacOSAbstractionLayerImpl m_layer;
};

} // namespace testsupport
