// The HID device on hidraw is held to the contract every hardware device keeps.

#include <csignal>
#include <memory>
#include <vector>

#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeSystemPower.h"
#include "support/HardwareDeviceContract.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporarySysfsTree.h"

namespace testsupport {

// Each device is a node of its own in a temporary sysfs tree, a socket pair with a simulated device
// behind it; a write fails in the transport once that device hangs up. The contract cases carry the
// factory's full name in theirs: it stays in this namespace.
class HidrawMacOSDeviceFactory {
public:
    HidrawMacOSDeviceFactory() {
        std::signal(SIGPIPE, SIG_IGN);
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&m_layer);
    }
    ~HidrawMacOSDeviceFactory() {
        for (const auto& device : m_devices) {
            device->close();
        }
        m_devices.clear();
        m_bus.reset();
        // A bus job in flight may hold the manager: let it end, so the manager goes here.
        m_manager->queue().run_impl([] {}).get();
        m_manager.reset();
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
    }
    HidrawMacOSDeviceFactory(const HidrawMacOSDeviceFactory&) = delete;
    HidrawMacOSDeviceFactory& operator=(const HidrawMacOSDeviceFactory&) = delete;

    std::shared_ptr<devio::IHardwareDevice> make() {
        TemporarySysfsTree::Node node;
        node.number = static_cast<int>(m_devices.size());
        node.product = kFirstPid + static_cast<unsigned>(node.number);
        node.descriptor = TemporarySysfsTree::hidpp_descriptor();
        m_tree.add(node);
        m_opener->attach(m_tree.dev_node(node.number), std::make_shared<SimulatedHidppDevice>());
        if (!m_bus) {
            m_bus = devio::MacOSBus::create(m_manager, [] { return std::make_shared<FakeSystemPower>(); });
        }
        for (const auto& device : m_bus->devices()) {
            if (device->pid() == static_cast<int>(node.product) && device->open()) {
                m_devices.push_back(device);
                m_lastNode = node.number;
                return device;
            }
        }
        return nullptr;
    }
    void fail_next_write() { m_opener->close_peer(m_tree.dev_node(m_lastNode)); }

private:
    static constexpr unsigned kFirstPid = 0xC530;

    TemporarySysfsTree m_tree;
    std::shared_ptr<SocketHidrawOpener> m_opener = std::make_shared<SocketHidrawOpener>();
    MacOSAbstractionLayerImpl m_layer{m_tree.sysfs_root(), m_tree.dev_root(), m_opener};
    std::shared_ptr<FakeDeviceManager> m_manager = std::make_shared<FakeDeviceManager>();
    std::shared_ptr<devio::MacOSBus> m_bus;
    std::vector<std::shared_ptr<devio::IHardwareDevice>> m_devices;
    int m_lastNode = -1;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Hidraw, HardwareDeviceContract, HidrawMacOSDeviceFactory);

} // namespace testsupport
