// What every bus owes the device manager: a bus with no devices leaves the last-error record at
// Success, so that a stale record does not fail its registration. Each bus joins the table below.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "devio/Source/AccessoryBus.h"
#include "devio/Source/CombinerBus.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/PairingBus.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeManagedDevice.h"
#include "support/FakeSystemPower.h"
#include "support/ScriptedBus.h"
#include "support/SimulatedBluetooth.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedReceiver.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporarySysfsTree.h"

namespace hardware_bus_contract_test {

using namespace devio;

// An empty bus of one kind, with whatever it needs kept alive beside it.
struct EmptyBus {
    // Used as the suffix of each generated test's name by the name generator of the instantiation
    // below, so it must be unique and made only of letters, digits or underscores, as gtest
    // requires.
    std::string name;
    // Builds the bus from the fixture's manager. The returned pointer may share ownership of a
    // holder struct, so whatever the bus needs dies with the last copy of the pointer.
    std::function<std::shared_ptr<IHardwareBus>(std::shared_ptr<testsupport::FakeDeviceManager>)> make;
};

// A hub's accessory bus, the hub kept alive for as long as the bus is held.
std::shared_ptr<IHardwareBus> accessory_bus(std::shared_ptr<testsupport::FakeDeviceManager> manager) {
    // One allocation owns both parts. Members are destroyed in reverse order of declaration, so
    // the bus goes before the hub it was created for.
    struct HubWithBus {
        std::shared_ptr<IDevice> hub;
        std::shared_ptr<AccessoryBus> bus;
    };
    // The hub's hardware is a simulated HID++ device with no scripted behaviour beyond the
    // default.
    auto hardware = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>());
    auto held = std::make_shared<HubWithBus>();
    held->hub = std::make_shared<testsupport::FakeManagedDevice>(manager, hardware);
    // The bus is created for the hub, which holds the same manager, so it starts with the hub's
    // accessory list, which here is empty.
    held->bus = AccessoryBus::Create(manager, held->hub);
    // Aliasing constructor: the result points at the bus but keeps the whole HubWithBus alive, so
    // a caller holding only the IHardwareBus pointer cannot outlive the hub.
    return std::shared_ptr<IHardwareBus>(held, held->bus.get());
}

// Runs the one contract case once for each EmptyBus value in the instantiation below.
class HardwareBusContractTest : public ::testing::TestWithParam<EmptyBus> {
protected:
    HardwareBusContractTest() {
        // The hidraw opener works over sockets; with SIGPIPE ignored, a write to a closed peer
        // fails with EPIPE instead of ending the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // Installs the layer before any bus is made. The member layer is already constructed here,
        // because members are initialized before the constructor body runs.
        MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer);
    }
    ~HardwareBusContractTest() override {
        // Drops the fixture's hold on the manager while the abstraction layer and clock are still
        // installed. Without this, the manager would be released only after this body, when both
        // are already gone.
        manager.reset();
        MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
        testsupport::FakeDeviceClock::uninstall();
    }

    // Declared before layer because the layer is built from its roots, and members are initialized
    // in declaration order.
    testsupport::TemporarySysfsTree tree;
    MacOSAbstractionLayerImpl layer{tree.sysfs_root(), tree.dev_root(),
                                    std::make_shared<testsupport::SocketHidrawOpener>()};
    // Installed for the fixture's whole life and uninstalled in the destructor, after the manager
    // is released.
    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
};

TEST_P(HardwareBusContractTest, AnEmptyListLeavesTheRecordAtSuccess) {
    // Each case gets a fresh bus over the fixture's own manager.
    auto bus = GetParam().make(manager);
    // get() waits until enumeration has finished, so the stale record written next comes after
    // anything enumeration itself records.
    bus->enumerate_devices().get();
    // A stale record, as a retry give-up leaves on the job thread.
    ErrorStatus(ErrorCode::OmbrixMaxRetryAttempts, "stale", 0).extract();
    // devices() is called before errcode is read (the EXPECT lines run in order), so errcode shows
    // what listing an empty bus leaves in place of the stale record.
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Success);
}

INSTANTIATE_TEST_SUITE_P(Busses, HardwareBusContractTest,
                         ::testing::Values(EmptyBus{"MacOSBus",
                                                    [](std::shared_ptr<testsupport::FakeDeviceManager> manager) {
                                                        // MacOSBus takes a factory of its power source; each
                                                        // call yields a fresh FakeSystemPower.
                                                        return std::static_pointer_cast<IHardwareBus>(MacOSBus::create(
                                                            manager, [] {
                                                                return std::make_shared<testsupport::FakeSystemPower>();
                                                            }));
                                                    }},
                                           EmptyBus{"CombinerBus",
                                                    [](std::shared_ptr<testsupport::FakeDeviceManager> manager) {
                                                        // A CombinerBus over a fresh ScriptedBus, owned by
                                                        // the returned pointer alone.
                                                        return std::static_pointer_cast<IHardwareBus>(
                                                            std::make_shared<CombinerBus>(
                                                                manager, std::make_shared<testsupport::ScriptedBus>()));
                                                    }},
                                           EmptyBus{"OmbrixBus",
                                                    [](std::shared_ptr<testsupport::FakeDeviceManager> manager) {
                                                        // The receiver without paired devices lives as long as its bus.
                                                        struct Held {
                                                            // Declared before bus, so it is destroyed after the
                                                            // bus that reads from it.
                                                            std::shared_ptr<testsupport::SimulatedReceiver> receiver =
                                                                std::make_shared<testsupport::SimulatedReceiver>();
                                                            std::shared_ptr<OmbrixBus> bus;
                                                        };
                                                        auto held = std::make_shared<Held>();
                                                        // The receiver's USB device is opened on the
                                                        // manager's internal job queue, and the bus is
                                                        // created with the manager's config.
                                                        held->bus = OmbrixBus::CreateOmbrixBus(
                                                            manager,
                                                            held->receiver->usbDevice(manager->internal_job_queue()),
                                                            6, manager->config());
                                                        // Initialised before it is returned, so the case
                                                        // enumerates a bus that is fully set up.
                                                        held->bus->initDevice(manager);
                                                        // Aliasing pointer: the receiver and bus live as
                                                        // long as any copy of the returned IHardwareBus
                                                        // pointer.
                                                        return std::shared_ptr<IHardwareBus>(held, held->bus.get());
                                                    }},
                                           EmptyBus{"AccessoryBus", accessory_bus},
                                           EmptyBus{"PairingBus",
                                                    [](std::shared_ptr<testsupport::FakeDeviceManager> manager) {
                                                        auto inner = std::make_shared<testsupport::ScriptedBus>();
                                                        // The inner bus reports one simulated Bluetooth bus
                                                        // for the pairing bus to work over.
                                                        inner->setBluetoothBusses(
                                                            {std::make_shared<testsupport::SimulatedBluetoothBus>()});
                                                        return std::static_pointer_cast<IHardwareBus>(
                                                            std::make_shared<PairingBus>(manager, inner));
                                                    }}),
                         [](const ::testing::TestParamInfo<EmptyBus>& info) { return info.param.name; });

} // namespace hardware_bus_contract_test
