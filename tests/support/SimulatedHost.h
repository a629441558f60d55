#pragma once

#include <memory>

#include "platform/registry/DeviceRegistry.h"
#include "support/InMemoryHidLayer.h"
#include "support/ScriptedDeviceRegistry.h"

namespace testsupport {

// The host's devices for a whole program run in a test: the in-memory HID layer, installed for the
// process, and a scripted device registry in place of the system's. Made before the program starts,
// neither the device library nor the older engine reaches the host's hidraw nodes.
class SimulatedHost {
public:
    SimulatedHost() { platform::registry::DeviceRegistry::replace(m_registry); }
    ~SimulatedHost() { platform::registry::DeviceRegistry::replace(nullptr); }
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    InMemoryHidLayer& layer() const { return m_layer; }

private:
    InMemoryHidLayer& m_layer = InMemoryHidLayer::installed();
    const std::shared_ptr<ScriptedDeviceRegistry> m_registry = std::make_shared<ScriptedDeviceRegistry>();
};

} // namespace testsupport
