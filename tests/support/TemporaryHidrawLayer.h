#pragma once

#include <atomic>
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
    using MacOSAbstractionLayerImpl::MacOSAbstractionLayerImpl;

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

private:
    std::atomic<int> m_deviceCloses = 0;
    std::atomic<bool> m_holding = false;
    ToldOnce m_released;
    std::mutex m_mutex; // guards m_managerLoops
    std::vector<std::weak_ptr<platform::RunLoop>> m_managerLoops;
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
