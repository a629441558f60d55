// Classic Bluetooth on the HID bus and device: the paired listing with its three product-id sources,
// address matching, the pairing check on request, and LE payloads turned into input reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MacOSDeviceFixture.h"
#include "devio/Source/HidppFrame.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "support/DevioTraceCapture.h"
#include "support/Eventually.h"

namespace macos_bus_bluetooth_test {

using namespace devio;
using platform::bluetooth::BluetoothDevice;
using platform::bluetooth::BluetoothStack;
using testsupport::eventually;
using testsupport::InMemoryHidLayer;

const std::string kAddress = "00-1f-20-aa-bb-cc";

// Builds a PnP record carrying only the vendor and product attributes. The tests file it under
// kPnpInformationService, so deviceId(0x046D, 0xB012) gives a paired device an SDP product id of
// 0xB012, while deviceId(0x046E, ...) is a vendor the listing rejects.
platform::bluetooth::ServiceRecord deviceId(std::uint32_t vendor, std::uint32_t product) {
    return {{{platform::bluetooth::kVendorIdAttribute, vendor}, {platform::bluetooth::kProductIdAttribute, product}}};
}

// Fixture with a global Bluetooth stack built from a preferences plist written into HOME, and
// classic Bluetooth switched on. Tests add paired devices to the stack, then start the bus or
// query devices.
class BluetoothBusTest : public testsupport::MacOSDeviceFixture {
protected:
    BluetoothBusTest() {
        // The plist must exist before BluetoothStack::make reads it from the path. Its DeviceCache
        // dict holds cacheEntries keyed by address.
        std::ofstream(preferences) << "<plist version=\"1.0\"><dict><key>DeviceCache</key><dict>" + cacheEntries +
                                          "</dict></dict></plist>";
        stack = BluetoothStack::make(preferences.string());
        // Installed globally for the test's duration. The destructor installs nullptr so that no
        // later test sees this stack.
        BluetoothStack::install(stack);
        manager->config()->set(ConfigItem::Bluetooth, true);
    }
    ~BluetoothBusTest() override { BluetoothStack::install(nullptr); }

    // A paired description named "Keys" with no service records. Callers add a PnP record when a
    // row needs an SDP product id.
    BluetoothDevice::Description paired(std::string address = kAddress) {
        BluetoothDevice::Description description;
        description.name = "Keys";
        description.address = std::move(address);
        return description;
    }

    // Starts the bus, then returns the MacOSDevice whose Bluetooth address equals the argument
    // exactly, or nullptr if there is none. A device that is found is kept in made with the
    // fixture's others.
    std::shared_ptr<MacOSDevice> listedAt(const std::string& address) {
        startBus();
        for (const auto& device : bus->devices()) {
            // The cast skips any listed device that is not a MacOSDevice.
            auto own = std::dynamic_pointer_cast<MacOSDevice>(device);
            if (own && own->getBTAddress() == address) {
                made.push_back(own);
                return own;
            }
        }
        return nullptr;
    }

    // Three preference entries. 1133 equals 0x046D, the vendor the listing accepts, and 45100 is
    // 0xB02C. Entry 01 is listed with that product id as LE. Entry 02 has product 0, so its id
    // comes from the bus cache. Entry 03 has another vendor, so it is not listed.
    std::string cacheEntries =
        "<key>00-1f-20-00-00-01</key><dict><key>VendorID</key><integer>1133</integer>"
        "<key>ProductID</key><integer>45100</integer><key>LowEnergyKeyboard</key><true/></dict>"
        "<key>00-1f-20-00-00-02</key><dict><key>VendorID</key><integer>1133</integer>"
        "<key>ProductID</key><integer>0</integer><key>LowEnergyPointer</key><true/></dict>"
        "<key>00-1f-20-00-00-03</key><dict><key>VendorID</key><integer>1234</integer>"
        "<key>ProductID</key><integer>7</integer></dict>";
    // Built from HOME, so the file lands in the test's home folder.
    const std::filesystem::path preferences = std::filesystem::path(std::getenv("HOME")) / "bluetooth.plist";
    std::shared_ptr<BluetoothStack> stack;
};

// The switches the listing runs under: classic Bluetooth on, or the program's (Ble with the LE part
// on and classic Bluetooth off), which lists the same paired devices; with both off none are.
struct BluetoothSetting {
    // The suffix of the instantiated test's name.
    const char* name;
    bool bluetooth;
    bool ble;
    // Whether rows that qualify are expected to be listed under this setting.
    bool lists;
};

class PairedListingTest : public BluetoothBusTest, public ::testing::WithParamInterface<BluetoothSetting> {
protected:
    PairedListingTest() {
        // Overrides the base constructor's Bluetooth=true. Ble and Blepp both follow the ble
        // parameter.
        manager->config()->set(ConfigItem::Bluetooth, GetParam().bluetooth);
        manager->config()->set(ConfigItem::Ble, GetParam().ble);
        manager->config()->set(ConfigItem::Blepp, GetParam().ble);
    }
};

TEST_P(PairedListingTest, PairedDevicesAreListedFromTheirFirstSource) {
    // Each row names the first source that decides its product id, in the order SDP record, then
    // preferences, then bus cache. An SDP record with product 0 still decides (pid 0). A
    // preference with product 0 falls through to the cache (0xB0AA). A preference with another
    // vendor rejects the device even though the cache holds 0xB0CC.
    const struct {
        const char* name;
        std::string address;
        std::optional<platform::bluetooth::ServiceRecord> record;
        bool listed;
        int pid;
        BusType busType;
    } cases[] = {
        {"SdpWithProductZero", "00-1f-20-00-00-09", deviceId(0x046D, 0), true, 0, BusType::Bluetooth},
        {"SdpOtherVendor", "00-1f-20-00-00-08", deviceId(0x046E, 0xB012), false, 0, BusType::Bluetooth},
        {"PreferenceLowEnergy", "00-1f-20-00-00-01", std::nullopt, true, 45100, BusType::Ble},
        {"PreferenceZeroThenCache", "00-1f-20-00-00-02", std::nullopt, true, 0xB0AA, BusType::Ble},
        {"PreferenceOtherVendor", "00-1f-20-00-00-03", std::nullopt, false, 0, BusType::Bluetooth},
        {"CacheOnly", "00-1f-20-00-00-04", std::nullopt, true, 0xB0BB, BusType::Bluetooth},
        {"Unknown", "00-1f-20-00-00-05", std::nullopt, false, 0, BusType::Bluetooth},
    };
    // The bus must exist before cachePid can fill its cache. The devices are added to the stack
    // only afterwards.
    startBus();
    bus->cachePid("00-1f-20-00-00-02", 0xB0AA);
    bus->cachePid("00-1f-20-00-00-03", 0xB0CC);
    bus->cachePid("00-1f-20-00-00-04", 0xB0BB);
    for (const auto& row : cases) {
        auto description = paired(row.address);
        if (row.record) {
            description.records[platform::bluetooth::kPnpInformationService] = *row.record;
        }
        stack->addDevice(description);
    }
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto device = listedAt(row.address);
        // Expected only when both the row qualifies and the setting lists. ASSERT ends the whole
        // test, not just the row.
        ASSERT_EQ(device != nullptr, row.listed && GetParam().lists);
        if (!device) {
            continue;
        }
        EXPECT_EQ(device->pid(), row.pid);
        EXPECT_EQ(device->bus_type(), row.busType);
        // The path is "/Bluetooth/" followed by the address exactly as it was paired.
        EXPECT_EQ(device->path(), "/Bluetooth/" + row.address);
        EXPECT_EQ(device->name(), "Keys");
        EXPECT_FALSE(device->connected());
        EXPECT_TRUE(device->open()) << "a paired device without node opens";
    }
    // Four rows qualify: SdpWithProductZero, PreferenceLowEnergy, PreferenceZeroThenCache and
    // CacheOnly. Repeated listedAt calls must not list any of them twice.
    EXPECT_EQ(bus->devices().size(), GetParam().lists ? 4u : 0u) << "listed once";
    // The LE part exists only when Ble and Blepp are on.
    EXPECT_EQ(bus->blepp() != nullptr, GetParam().ble);
}

// The lambda turns each setting's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Settings, PairedListingTest,
                         ::testing::Values(BluetoothSetting{"Bluetooth", true, false, true},
                                           BluetoothSetting{"BleAndBlepp", false, true, true},
                                           BluetoothSetting{"Neither", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluetoothBusTest, ConnectedNodeIsNotListedAgainUnderItsAddressInOtherCase) {
    // Paired in uppercase while the HID node reports kAddress in lowercase. A single listed device
    // shows the two were matched despite the letter case.
    auto description = paired("00-1F-20-AA-BB-CC");
    description.records[platform::bluetooth::kPnpInformationService] = deviceId(0x046D, 0xB012);
    stack->addDevice(description);
    auto properties = InMemoryHidLayer::hidpp_properties(0xB012);
    properties[kIOHIDTransportKey] = std::string("Bluetooth");
    properties[kIOHIDDeviceAddressKey] = kAddress;
    const auto node = addDevice(properties);
    ASSERT_TRUE(node);
    EXPECT_EQ(bus->devices().size(), 1u);
}

TEST_F(BluetoothBusTest, NodeFindsItsPairedDeviceByAddress) {
    // A node is matched either by its address string or by its numeric location id. The location
    // 0x56789ABC matches a paired address ending 56-78-9A-BC whatever its first two bytes, a
    // different last byte fails, and a two-byte paired address fails. A node with neither property
    // matches nothing.
    const struct {
        const char* name;
        HidProperty address;
        HidProperty location;
        std::string paired;
        bool found;
    } cases[] = {
        {"LetterCase", kAddress, {}, "00-1F-20-AA-BB-CC", true},
        {"LocationForm", {}, 0x56789ABCL, "11-22-56-78-9A-BC", true},
        {"LocationOtherBytes", {}, 0x56789ABCL, "11-22-56-78-9A-BD", false},
        {"ShortPairedAddress", {}, 0x56789ABCL, "11-22", false},
        {"Nothing", {}, {}, kAddress, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh stack for each row, so that only that row's paired device can match.
        stack = BluetoothStack::make();
        BluetoothStack::install(stack);
        const auto bt = stack->addDevice(paired(row.paired));
        auto properties = InMemoryHidLayer::hidpp_properties(0xB012);
        properties[kIOHIDDeviceAddressKey] = row.address;
        properties[kIOHIDLocationIDKey] = row.location;
        // A distinct node path for each row.
        const auto hid = layer.add_node("/bt/" + std::string(row.name), properties, sim);
        EXPECT_EQ(MacOSDevice::staticBluetoothDeviceFromHidRef(hid), row.found ? bt : nullptr);
    }
}

TEST_F(BluetoothBusTest, PairingCheckOnRequestRemovesAnUnpairedDeviceOnce) {
    auto description = paired();
    description.records[platform::bluetooth::kPnpInformationService] = deviceId(0x046D, 0xB012);
    const auto bt = stack->addDevice(description);
    const auto device = listedAt(kAddress);
    ASSERT_TRUE(device);
    recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
    const auto loop = layer.CFRunLoopGetCurrent(); // this thread's loop, pumped here
    // The two refreshBTState calls share a single timer. run_once fires that timer on this
    // thread's loop, and drainJobs runs whatever job it queued.
    const auto check = [&] {
        device->refreshBTState();
        device->refreshBTState(); // one timer for both
        loop->run_once(std::chrono::milliseconds(0));
        drainJobs();
    };

    check();
    EXPECT_EQ(recorder->count("onUnplug"), 0u) << "still paired";
    // Only after unpairing may the check remove the device. Exactly one onUnplug is then expected,
    // even with two refresh requests.
    stack->setPaired(bt, false);
    check();
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"onUnplug B012"});
    EXPECT_TRUE(bus->devices().empty());
}

TEST_F(BluetoothBusTest, AnyConnectionMakesBoundDevicesCheckTheirState) {
    auto description = paired();
    description.records[platform::bluetooth::kPnpInformationService] = deviceId(0x046D, 0xB012);
    stack->addDevice(description);
    const auto device = listedAt(kAddress);
    ASSERT_TRUE(device);
    recorder->listen(device);
    // A second paired device whose connection is the trigger. The listed device is bound to
    // kAddress, not to this one.
    const auto other = stack->addDevice(paired("00-1f-20-00-00-77"));
    stack->setConnected(other, true);
    // Delivers the stack's connection notification, then runs the jobs it queued on the bus side.
    stack->drain();
    drainJobs();
    EXPECT_TRUE(recorder->events().empty()) << "nothing changed for this device";
}

// A connection anywhere makes every bound device look at its own state again; only a device whose
// state changed behind its back (here the maker's driver taking its node over, then letting it go)
// reports, and only its change.
TEST_F(BluetoothBusTest, AConnectionMakesOnlyChangedDevicesReport) {
    // Each address gets a paired device plus a Bluetooth HID node with its own simulated device
    // behind it.
    const std::string addresses[] = {"00-1f-20-00-00-11", "00-1f-20-00-00-12"};
    std::vector<IOHIDDeviceRef> nodes;
    for (const auto& address : addresses) {
        stack->addDevice(paired(address));
        auto properties = InMemoryHidLayer::hidpp_properties(0xB012);
        properties[kIOHIDTransportKey] = std::string("Bluetooth");
        properties[kIOHIDDeviceAddressKey] = address;
        nodes.push_back(layer.add_node("/bt/" + address, properties, std::make_shared<testsupport::SimulatedHidppDevice>()));
    }
    startBus();
    std::vector<std::shared_ptr<MacOSDevice>> devices;
    std::vector<std::unique_ptr<testsupport::HidEventRecorder>> recorders;
    // Devices are collected in node order, so devices[0] belongs to nodes[0], the node whose
    // registry path the rows change.
    for (const auto& node : nodes) {
        for (const auto& device : bus->devices()) {
            if (auto own = std::dynamic_pointer_cast<MacOSDevice>(device); own && own->isRef(node)) {
                devices.push_back(own);
            }
        }
    }
    ASSERT_EQ(devices.size(), 2u);
    for (const auto& device : devices) {
        made.push_back(device);
        ASSERT_TRUE(device->open()) << "binds its paired device and registers for its notifications";
        EXPECT_TRUE(device->connected());
        recorders.push_back(std::make_unique<testsupport::HidEventRecorder>());
        recorders.back()->listen(device);
    }
    const auto other = stack->addDevice(paired("00-1f-20-00-00-77"));
    // Disconnecting then reconnecting the other device makes every call a fresh connection.
    // Clearing first leaves each recorder with only this round's events.
    const auto someoneConnects = [&] {
        for (auto& recorder : recorders) {
            recorder->clear();
        }
        stack->setConnected(other, false);
        stack->setConnected(other, true);
        stack->drain();
        drainJobs();
    };
    // Rows run in order and build on one another. NothingChanged repeats DriverTakesTheNode's
    // path, so there is nothing new to report. DriverLetsGo restores the plain path and brings the
    // device back.
    const struct {
        const char* name;
        std::string registryPath;
        std::vector<std::string> changed;
    } cases[] = {
        {"DriverTakesTheNode", "/bt/Kestrane Bluetooth HID Driver/node", {"onFastDisconnect", "onDisconnect"}},
        {"NothingChanged", "/bt/Kestrane Bluetooth HID Driver/node", {}},
        {"DriverLetsGo", "/bt/node", {"onConnect"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The registry path alone is what signals whether the driver holds the node.
        layer.set_registry_path(nodes[0], row.registryPath);
        someoneConnects();
        EXPECT_EQ(recorders[0]->events(), row.changed);
        EXPECT_TRUE(recorders[1]->events().empty()) << "unchanged";
    }
}

TEST_F(BluetoothBusTest, LePayloadsBecomeLongReports) {
    // Each LE payload is reported with 0x11 0xFF prepended, so 18 bytes give 20 and 5 give 7. A
    // 19-byte payload, which would give 21, is dropped.
    const struct {
        std::size_t length;
        std::size_t reportLength; // 0: dropped
    } cases[] = {{18, 20}, {5, 7}, {19, 0}};
    const auto device = addDevice();
    ASSERT_TRUE(device);
    recorder->listen(device);
    // The device's read events are recorded separately from recorder, which sees the other events.
    auto& reads = readsOf(device);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.length);
        reads.clear();
        std::vector<std::uint8_t> payload(row.length, 0x22);
        // The first payload byte becomes the feature index named in the report at the end.
        payload[0] = 0x05;
        device->onBleppReport(payload.data(), static_cast<int>(payload.size()));
        const auto events = reads.events();
        if (row.reportLength == 0) {
            EXPECT_EQ(reads.count("onRead"), 0u);
            continue;
        }
        ASSERT_EQ(reads.count("onRead"), 1u);
        // The expected read is the two prefix bytes followed by the whole payload.
        const std::vector<Byte> expected = devio::hidpp::joined({0x11, 0xFF}, payload);
        EXPECT_NE(std::find(events.begin(), events.end(),
                            "onRead " + hex_bytes_lowercase(expected.data(), expected.size()) + " " +
                                std::to_string(row.reportLength)),
                  events.end());
    }
    const auto reports = manager->reports();
    // Two payloads are delivered, but only the first produces a report to the manager.
    ASSERT_EQ(reports.size(), 1u) << "the first LE report only";
    EXPECT_EQ(reports.front().text, "device pid 0xC0DE received blepp event on feature index 0x05");
}

} // namespace macos_bus_bluetooth_test

namespace macos_bus_bluetooth_test {

// Three watch events: two name the preference file with different flags, and one names another
// file. Only the two naming the preference file post a refresh, one each.
TEST_F(BluetoothBusTest, EachWatchEventNamingThePreferenceFilePostsOneRefresh) {
    testsupport::DevioTraceCapture trace;
    startBus();
    // The devices are listed before the callback, so there are devices for the refresh to check.
    bus->devices();
    const std::string file = preferences.string();
    MacOSBus::bluetoothMonitorCallback(bus.get(), {{file, 0x8}, {preferences.parent_path().string() + "/other.plist", 0x8},
                                                   {file, 0x80}});
    drainJobs();
    const std::string text = trace.text();
    std::size_t jobs = 0;
    // Counts the occurrences of the refresh job's trace line. Each find resumes one character past
    // the previous match.
    for (auto at = text.find("Refreshing BT device states, on jobqueue"); at != std::string::npos;
         at = text.find("Refreshing BT device states, on jobqueue", at + 1)) {
        ++jobs;
    }
    EXPECT_EQ(jobs, 2u);
}

// The node the device already holds comes back after wake: it is handed over again, without
// plug events, and the device still writes.
TEST_F(BluetoothBusTest, WakeWithTheNodesOwnHandleKeepsTheDeviceWorking) {
    auto properties = InMemoryHidLayer::hidpp_properties(0xB012);
    properties[kIOHIDTransportKey] = std::string("Bluetooth");
    properties[kIOHIDDeviceAddressKey] = kAddress;
    // A Bluetooth HID node at kAddress, added and opened before the wake.
    const auto device = addDevice(properties);
    ASSERT_TRUE(device);
    device->open();
    recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
    // Fires the power-on notification that the bus handles after a wake.
    power->fire(platform::power::ISystemPower::kSystemHasPoweredOn);
    // Waits for the single power-change event, running queued jobs between checks.
    EXPECT_TRUE(eventually([&] { return recorder->count("onPowerChange") == 1; }, [&] { drainJobs(); }));
    drainJobs(); // the re-enumeration jobs follow the wake handling's own
    // The device still holds the fixture's node handle, with no unplug or replug in between.
    EXPECT_TRUE(device->isRef(node));
    EXPECT_EQ(recorder->count("onPlug"), 0u);
    EXPECT_EQ(recorder->count("onUnplug"), 0u);
    // The write must complete without throwing on the handed-back node.
    EXPECT_NO_THROW(device->write(testsupport::kPing, false).get());
}

} // namespace macos_bus_bluetooth_test
