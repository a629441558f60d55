#include "support/TemporaryHidrawLayer.h"

#include <algorithm>

#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/Eventually.h"

namespace testsupport {

void HoldableHidrawLayer::hold_manager_loops() {
    m_holding = true;
}

void HoldableHidrawLayer::release_manager_loops() {
    m_released.tell();
}

void HoldableHidrawLayer::IOHIDManagerScheduleWithRunLoop(const devio::IOHIDManagerRef& manager,
                                                          const devio::CFRunLoopRef& runLoop, const char* mode) {
    {
        std::lock_guard lock(m_mutex);
        m_managerLoops.push_back(runLoop);
    }
    MacOSAbstractionLayerImpl::IOHIDManagerScheduleWithRunLoop(manager, runLoop, mode);
}

void HoldableHidrawLayer::CFRunLoopRun() {
    const auto loop = CFRunLoopGetCurrent();
    bool managed = false;
    {
        std::lock_guard lock(m_mutex);
        managed = std::any_of(m_managerLoops.begin(), m_managerLoops.end(),
                              [&](const auto& scheduled) { return scheduled.lock() == loop; });
    }
    if (managed && m_holding) {
        m_released.wait(kEventBound);
    }
    MacOSAbstractionLayerImpl::CFRunLoopRun();
}

devio::IOReturn HoldableHidrawLayer::IOHIDDeviceClose(const devio::IOHIDDeviceRef& device,
                                                      devio::IOOptionBits options) {
    const auto result = MacOSAbstractionLayerImpl::IOHIDDeviceClose(device, options);
    ++m_deviceCloses;
    return result;
}

TemporaryHidrawLayer::TemporaryHidrawLayer() : m_layer(tree.sysfs_root(), tree.dev_root(), opener) {
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&m_layer);
}

TemporaryHidrawLayer::~TemporaryHidrawLayer() {
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
}

} // namespace testsupport
