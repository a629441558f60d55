#pragma once

#include <memory>
#include <string>

#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/FakeDeviceClock.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedReceiver.h"

namespace legacytest {

inline constexpr long kMlReceiverPid = 0xFF49;

// The older engine's surroundings: the fake clock and the in-memory HID layer in place of the
// platform's, both removed again at the end.
class LegacySurroundings {
public:
    LegacySurroundings() : clock(testsupport::FakeDeviceClock::install()) {
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer);
    }
    ~LegacySurroundings() {
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
        testsupport::FakeDeviceClock::uninstall();
    }

    // A receiver of that product id with the usage pairs given (short and long by default).
    devio::IOHIDDeviceRef addReceiver(const std::shared_ptr<testsupport::SimulatedHidppDevice>& sim,
                                      long pid = kMlReceiverPid,
                                      platform::iokit::HidUsagePairs pairs = {{0xFF00, 1}, {0xFF00, 2}}) {
        auto properties = testsupport::InMemoryHidLayer::hidpp_properties(pid);
        properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = std::move(pairs);
        properties[platform::iokit::kIOHIDVersionNumberKey] = 0x1201L;
        return layer.add_node("sim://legacy/" + std::to_string(++m_nodes), std::move(properties), sim);
    }

    const std::shared_ptr<testsupport::FakeDeviceClock> clock;
    testsupport::InMemoryHidLayer layer;

private:
    int m_nodes = 0;
};

} // namespace legacytest
