/*
 * Wraps the product's hidraw layer with test hooks, each of which records or waits and then
 * delegates to the base implementation. A one-shot listing hold runs through the folder-read seam,
 * and threads about to run a loop that a HID manager was scheduled on can be held. It also keeps
 * the last listed handle of each node name and counts device closes.
 */
#include "support/TemporaryHidrawLayer.h"

#include <algorithm>

#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/Eventually.h"

namespace testsupport {

HoldableHidrawLayer::HoldableHidrawLayer(std::string sysfs_root, std::string dev_root,
                                         std::shared_ptr<platform::iokit::IHidrawOpener> opener)
    : MacOSAbstractionLayerImpl(std::move(sysfs_root), std::move(dev_root), std::move(opener)) {
    // The hold is shared with the seam, which a manager outliving the layer may still call.
    set_folder_read_seam([hold = m_listingHold] {
        // exchange(false) disarms in the same step, so only the first listing after
        // hold_next_listing stops; it then signals held and waits for the release for at most
        // kEventBound.
        if (hold->armed.exchange(false)) {
            hold->held.tell();
            hold->released.wait(kEventBound);
        }
    });
}

void HoldableHidrawLayer::hold_next_listing() {
    m_listingHold->armed = true;
}

bool HoldableHidrawLayer::listing_held() {
    return m_listingHold->held.wait(kEventBound);
}

void HoldableHidrawLayer::release_listing() {
    m_listingHold->released.tell();
}

devio::CFSetRef HoldableHidrawLayer::IOHIDManagerCopyDevices(const devio::IOHIDManagerRef& manager) {
    auto set = MacOSAbstractionLayerImpl::IOHIDManagerCopyDevices(manager);
    if (set) {
        std::lock_guard lock(m_mutex);
        for (const auto& value : set->values) {
            // Only hidraw handles are kept, by node name, and a later listing overwrites an
            // earlier one.
            if (const auto handle = std::dynamic_pointer_cast<platform::iokit::HidrawDevice>(value)) {
                m_listed[handle->node().name] = handle;
            }
        }
    }
    return set;
}

std::weak_ptr<devio::IOHIDDevice> HoldableHidrawLayer::listed_handle(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_listed.find(name);
    // A weak pointer, so the test never keeps a handle alive; it is expired once the manager drops
    // it.
    return it == m_listed.end() ? std::weak_ptr<devio::IOHIDDevice>() : it->second;
}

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
        // Recorded before scheduling, so the later CFRunLoopRun on that thread recognises the
        // loop.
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
    // Counted only after the close returns, so a test that sees the count knows the close is done.
    ++m_deviceCloses;
    return result;
}

// The tree and the opener are declared before m_layer, so both exist when it is built.
TemporaryHidrawLayer::TemporaryHidrawLayer() : m_layer(tree.sysfs_root(), tree.dev_root(), opener) {
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&m_layer);
}

TemporaryHidrawLayer::~TemporaryHidrawLayer() {
    // Unset before m_layer is destroyed, so no caller reaches the layer after it is gone.
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
}

} // namespace testsupport
