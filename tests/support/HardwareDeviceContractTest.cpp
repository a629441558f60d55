// Every hardware device the library ships, or simulates, is held to the same contract.

#include "support/HardwareDeviceContract.h"

#include "support/SimulatedHardwareDevice.h"

namespace testsupport {

// The contract cases carry the factory's full name in theirs: it stays in this namespace.
class SimulatedHardwareDeviceFactory {
public:
    std::shared_ptr<devio::IHardwareDevice> make() {
        m_device = SimulatedHardwareDevice::create(std::make_shared<SimulatedHidppDevice>());
        return m_device->open() ? m_device : nullptr;
    }
    void fail_next_write() { m_device->sim().injectNext(SimFault::writeError()); }

private:
    std::shared_ptr<SimulatedHardwareDevice> m_device;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, HardwareDeviceContract, SimulatedHardwareDeviceFactory);

} // namespace testsupport
