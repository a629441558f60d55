// HID++ over Bluetooth LE: probing peripherals, matching them to HID devices, the in-range path,
// GATT writes and their fallback, reconnection, the delegate's counts, and the LE part's end.

#include <gtest/gtest.h>

#include <thread>

#include "MacOSDeviceFixture.h"
#include "devio/Source/MacOS/BleppDelegate.h"
#include "devio/Source/MacOS/BleppGatt.h"
#include "devio/Source/MacOS/MacOSBlepp.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "support/Eventually.h"

namespace macos_blepp_test {

using namespace devio;
using platform::bluetooth::BluetoothStack;
using platform::bluetooth::Bytes;
using platform::bluetooth::CBUUID;
using platform::bluetooth::LowEnergyRadio;
using testsupport::eventually;
using testsupport::InMemoryHidLayer;
using testsupport::kPing;

constexpr int kLePid = 0xB034;
const std::string kSerial = "A1B2C3D4";
const std::string kHidppService = "00050000-0000-1000-8000-011F2000046D";
const std::string kHidppCharacteristic = "00050001-0000-1000-8000-011F2000046D";
const Bytes kPnpId{0x02, 0x6D, 0x04, 0x34, 0xB0, 0x00, 0x01};

// Installs a fake LE radio and Bluetooth stack, switches on the three BLE settings, then starts
// the bus and records its plug events.
class BleppTest : public testsupport::MacOSDeviceFixture {
protected:
    BleppTest() {
        // The fakes are installed before startBus below, so the bus starts with them already in
        // place.
        LowEnergyRadio::install(radio);
        BluetoothStack::install(stack);
        manager->config()->set(ConfigItem::Ble, true);
        manager->config()->set(ConfigItem::Blepp, true);
        manager->config()->set(ConfigItem::BleScan, true);
        startBus();
        recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
        bus->devices();
        // blepp stays null if the bus made no LE part, which is why the tests assert it before
        // use.
        blepp = bus->blepp();
        if (blepp) {
            blepp->queue()->drain(); // its first state is handled before any peripheral exists
        }
    }
    ~BleppTest() override {
        // Releases the LE part before the fakes are uninstalled, the reverse of the order they
        // were set up in.
        blepp.reset();
        LowEnergyRadio::install(nullptr);
        BluetoothStack::install(nullptr);
    }

    // Builds a peripheral whose first service holds the serial under 2a25 and the given PnP value
    // under 2a50. It then adds one service per HID++ entry, each with a single characteristic.
    static LowEnergyRadio::PeripheralDescription peripheral(const std::string& id, Bytes pnp = kPnpId,
                                                            std::vector<std::string> hidpp = {kHidppService}) {
        LowEnergyRadio::PeripheralDescription description;
        description.identifier = id;
        description.name = "Mouse " + id;
        description.services.push_back({"180a", {{"2a25", Bytes(kSerial.begin(), kSerial.end()), {}}, {"2a50", pnp, {}}}});
        for (const auto& service : hidpp) {
            auto characteristic = service;
            // For example, kHidppService with its eighth character turned to '1' is exactly
            // kHidppCharacteristic.
            characteristic[7] = '1'; // the service's characteristic: ...0001-...
            description.services.push_back({service, {{characteristic, {}, {}}}});
        }
        return description;
    }

    // A paired LE device with its HID node: the system has connected its peripheral.
    std::shared_ptr<MacOSDevice> pairedNode(std::shared_ptr<platform::bluetooth::CBPeripheral>& le) {
        auto description = peripheral("paired-1");
        // Marks the peripheral as already connected by the system, as a paired device would be.
        description.connectedToSystem = true;
        le = radio->addPeripheral(description);
        platform::bluetooth::BluetoothDevice::Description bt;
        bt.address = "00-1f-20-00-00-21";
        bt.peripheral = "paired-1";
        stack->addDevice(bt);
        auto properties = InMemoryHidLayer::hidpp_properties(kLePid);
        properties[kIOHIDTransportKey] = std::string("Bluetooth Low Energy");
        // Gives the HID node the same serial the peripheral carries under 2a25.
        properties[kIOHIDSerialNumberKey] = kSerial;
        auto device = addDevice(properties);
        if (device) {
            device->open();
        }
        return device;
    }

    // The first write asks the LE part for the peripheral and goes the HID way, as the connection
    // waits; then the probe runs.
    void firstWriteThenConnect(const std::shared_ptr<MacOSDevice>& device,
                               const std::shared_ptr<platform::bluetooth::CBPeripheral>& le) {
        // While the connection is held, the write cannot go over GATT and must take the HID path.
        radio->setConnectAnswer(le, LowEnergyRadio::Answer::Held);
        EXPECT_NO_THROW(device->write(kPing, false).get());
        // Waits until the write has produced its one connection request before letting the
        // connection complete.
        ASSERT_TRUE(settles([&] { return radio->connectRequests(le) == 1; }));
        radio->setConnectAnswer(le, LowEnergyRadio::Answer::AtOnce);
        radio->completeConnection(le, true);
    }

    // Every step the queue and the job thread owe each other has run once the condition holds.
    template <typename Condition>
    bool settles(Condition&& condition) {
        // Each retry drains the LE part's queue and then the job thread, because work done on one
        // can post more work to the other.
        return eventually(condition, [this] {
            blepp->queue()->drain();
            drainJobs();
        });
    }

    std::size_t gattWrites(const std::shared_ptr<platform::bluetooth::CBPeripheral>& le) {
        return radio->writes(le).size();
    }

    int count(const std::shared_ptr<platform::bluetooth::CBPeripheral>& le) {
        int value = 0;
        // The delegate's counts are read inside a sync on the LE part's queue, where the delegate
        // is used.
        blepp->queue()->sync([&] { value = blepp->delegate()->countForObject(le.get()); });
        return value;
    }

    std::shared_ptr<LowEnergyRadio> radio = LowEnergyRadio::make(platform::bluetooth::kStatePoweredOn, 3);
    std::shared_ptr<BluetoothStack> stack = BluetoothStack::make();
    std::shared_ptr<MacOSBlepp> blepp;
};

TEST(BleppUuidTest, RepresentativeStringIsLowerCaseHexGrouped) {
    const struct {
        const char* uuid;
        const char* text;
    } cases[] = {
        {"00050001-0000-1000-8000-011F2000046D", "00050001-0000-1000-8000-011f2000046d"},
        {"2a50", "2a50"},
        {"180A", "180a"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.uuid);
        EXPECT_EQ(representativeString(CBUUID::UUIDWithString(row.uuid)), row.text);
    }
}

TEST_F(BleppTest, UnpairedAdvertiserBecomesAnAnnouncedDeviceAndIsSwitchedBack) {
    ASSERT_TRUE(blepp);
    const auto le = radio->addPeripheral(peripheral("advertiser-1"));
    radio->advertise(le);
    // The single GATT write is the switch-back request, made once the advertiser has been probed
    // and matched.
    ASSERT_TRUE(settles([&] { return gattWrites(le) == 1; }));
    EXPECT_EQ(recorder->count("onPlug"), 1u);
    const auto written = radio->writes(le).front();
    // Eighteen zero bytes with 0x1F at index 1.
    Bytes expected(18, 0);
    expected[1] = 0x1F;
    EXPECT_EQ(written.first, expected) << "the switch-back request without report id and index";
    EXPECT_EQ(written.second, platform::bluetooth::kWriteWithoutResponse);
    EXPECT_EQ(count(le), 0) << "the probe's count is dropped once matched";

    std::shared_ptr<MacOSDevice> device;
    for (const auto& listed : bus->devices()) {
        if (listed->path() == "advertiser-1") {
            device = std::dynamic_pointer_cast<MacOSDevice>(listed);
        }
    }
    ASSERT_TRUE(device);
    EXPECT_EQ(device->bus_type(), BusType::Ble);
    EXPECT_EQ(device->pid(), kLePid);
    EXPECT_TRUE(device->connected());
    auto& reads = readsOf(device);
    radio->notify(le, kHidppCharacteristic, {0x05, 0x00, 0x12});
    // The notification 05 00 12 reaches the HID reader as "11 ff 05 00 12", with 11 ff placed in
    // front.
    EXPECT_TRUE(settles([&] { return reads.count("onRead 11 ff 05 00 12") == 1; }));

    // Unpaired and gone: the device leaves the bus.
    radio->disconnect(le);
    // An unpaired device that disconnects is removed from the bus.
    EXPECT_TRUE(settles([&] { return recorder->count("onUnplug") == 1; }));
}

TEST_F(BleppTest, PairedNodeIsMatchedWritesOverGattAndReconnectsOnWrite) {
    std::shared_ptr<platform::bluetooth::CBPeripheral> le;
    const auto device = pairedNode(le);
    ASSERT_TRUE(device);
    recorder->listen(device);
    firstWriteThenConnect(device, le);
    ASSERT_TRUE(settles([&] { return gattWrites(le) == 1; })) << "matched and switched back";
    // The paired node's switch-back is five bytes long, unlike the eighteen bytes sent to the
    // advertiser.
    EXPECT_EQ(radio->writes(le).front().first, Bytes({0x00, 0x1F, 0x00, 0x00, 0x00})) << "the short collection's";

    const struct {
        const char* name;
        std::vector<Byte> report;
        bool written;
        std::size_t bytes;
    } cases[] = {
        {"ShortReport", {0x10, 0xFF}, false, 0},
        {"SevenBytes", kPing, true, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto report = row.report;
        EXPECT_EQ(blepp->dowrite(device, report), row.written);
        if (row.written) {
            EXPECT_EQ(radio->writes(le).back().first, Bytes(kPing.begin() + 2, kPing.end()));
        }
    }

    radio->disconnect(le);
    blepp->queue()->drain();
    drainJobs();
    // Unlike the advertiser, the paired device stays on the bus after it disconnects.
    EXPECT_EQ(recorder->count("onUnplug"), 0u) << "a paired device stays";
    const int requests = radio->connectRequests(le);
    const std::size_t before = gattWrites(le);
    EXPECT_NO_THROW(device->write(kPing, false).get()) << "the HID path carries it meanwhile";
    // The write asks for the connection again, exactly once, while the HID path carries the
    // report.
    EXPECT_EQ(radio->connectRequests(le), requests + 1);
    EXPECT_TRUE(settles([&] { return gattWrites(le) == before + 1; })) << "matched again, switched back again";
}

TEST_F(BleppTest, PnpIdDecidesWhetherTheProbeGoesOn) {
    const struct {
        const char* name;
        Bytes value;
        // The probe's count is kept only while the probe goes on.
        int countAfter; // the probe's count: kept while it goes on
    } cases[] = {
        {"Maker", kPnpId, 1},
        {"ProductZero", {0x02, 0x6D, 0x04, 0x00, 0x00, 0x00, 0x01}, 0},
        {"OtherVendor", {0x02, 0x6E, 0x04, 0x34, 0xB0, 0x00, 0x01}, 0},
        {"FourBytes", {0x02, 0x6D, 0x04, 0x34}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto le = radio->addPeripheral(peripheral(row.name));
        blepp->queue()->sync([&] {
            // retainDevice gives the count of 1 that onDevicePnpId then either keeps or drops.
            blepp->delegate()->retainDevice(le);
            blepp->onDevicePnpId(le, row.value);
        });
        EXPECT_EQ(count(le), row.countAfter);
    }
}

TEST_F(BleppTest, RepeatedProbeItemDropsOneCountAndDisconnectionDropsAll) {
    // Both HID++ services and no device information: the probe stays incomplete.
    auto description = peripheral("both-services", kPnpId, {kHidppService, "00010000-0000-1000-8000-011F2000046D"});
    // Removing the first service takes away the serial and PnP value, so the probe never
    // completes.
    description.services.erase(description.services.begin());
    const auto le = radio->addPeripheral(description);
    radio->setConnectAnswer(le, LowEnergyRadio::Answer::Held);
    radio->advertise(le);
    ASSERT_TRUE(settles([&] { return radio->connectRequests(le) == 1; }));
    blepp->queue()->sync([&] {
        blepp->delegate()->retainDevice(le);
        blepp->delegate()->retainDevice(le);
    });
    radio->completeConnection(le, true);
    // One count comes from the connection attempt and two from the retains, making 3. The second
    // HID++ characteristic then drops one, leaving 2.
    EXPECT_TRUE(settles([&] { return count(le) == 2; })) << "the second HID++ characteristic drops one count";
    radio->disconnect(le);
    EXPECT_TRUE(settles([&] { return count(le) == 0; })) << "disconnection drops every count";
}

TEST_F(BleppTest, DelegateCountsFollowConnectionAttempts) {
    const auto le = radio->addPeripheral(peripheral("held-1"));
    radio->setConnectAnswer(le, LowEnergyRadio::Answer::Held);
    radio->advertise(le);
    // A second advertisement while the connection is held neither asks again nor adds a count.
    radio->advertise(le);
    ASSERT_TRUE(settles([&] { return radio->connectRequests(le) == 1; }));
    EXPECT_EQ(count(le), 1) << "seen twice while connecting: counted once";
    radio->completeConnection(le, false);
    EXPECT_TRUE(settles([&] { return count(le) == 0; })) << "a failed connection drops its count";
    radio->advertise(le);
    radio->advertise(le);
    // Once the failed attempt has dropped its count, an advertisement starts a fresh connection
    // request.
    EXPECT_TRUE(settles([&] { return radio->connectRequests(le) == 2; }));
}

TEST_F(BleppTest, FailedNotificationSwitchSendsNoSwitchBack) {
    std::shared_ptr<platform::bluetooth::CBPeripheral> le;
    const auto device = pairedNode(le);
    ASSERT_TRUE(device);
    radio->setNotifyAnswer(le, LowEnergyRadio::Answer::Failed);
    firstWriteThenConnect(device, le);
    // With the notify switch failing, the probe's count is still dropped, yet the wait below must
    // show no GATT write.
    ASSERT_TRUE(settles([&] { return count(le) == 0 && radio->connectRequests(le) == 1; }));
    blepp->queue()->drain();
    drainJobs();
    EXPECT_EQ(gattWrites(le), 0u);
    auto report = kPing;
    EXPECT_FALSE(blepp->dowrite(device, report)) << "the characteristic does not notify";
}

TEST_F(BleppTest, ReportBeforeTheNotificationStateSwitchesBackFirst) {
    std::shared_ptr<platform::bluetooth::CBPeripheral> le;
    const auto device = pairedNode(le);
    ASSERT_TRUE(device);
    radio->setNotifyAnswer(le, LowEnergyRadio::Answer::Held);
    auto& reads = readsOf(device);
    firstWriteThenConnect(device, le);
    ASSERT_TRUE(settles([&] { return count(le) == 0 && radio->connectRequests(le) == 1; }));
    // A notification that arrives before the notify state is confirmed triggers the switch-back at
    // once.
    radio->notify(le, kHidppCharacteristic, {0x05, 0x00});
    ASSERT_TRUE(settles([&] { return gattWrites(le) == 1 && reads.count("onRead 11 ff 05 00") == 1; }));
    radio->completeNotify(le, true);
    blepp->queue()->drain();
    drainJobs();
    // The notify confirmation that follows finds the switch-back already sent and sends no second
    // one.
    EXPECT_EQ(gattWrites(le), 1u) << "switched by some other software: no second request";
}

TEST_F(BleppTest, LePartEndsCleanlyWhileTheCentralDelivers) {
    // The LE part is ended once from the test thread and once from a task on its own queue.
    for (const bool onItsQueue : {false, true}) {
        SCOPED_TRACE(onItsQueue ? "on its queue" : "elsewhere");
        auto part = MacOSBlepp::create(bus, true, true, bus->internal_job_queue());
        std::atomic<bool> stop{false};
        // This thread keeps setting the radio state, so the central is still delivering while the
        // part is being ended.
        std::thread states([&] {
            while (!stop) {
                radio->setState(platform::bluetooth::kStatePoweredOn);
            }
        });
        part->startScan();
        if (onItsQueue) {
            const auto queue = part->queue();
            std::atomic<bool> gone{false};
            // Moving the only reference into the task makes the part's last release happen on its
            // own queue.
            queue->async([held = std::move(part), &gone]() mutable {
                held.reset();
                gone = true;
            });
            EXPECT_TRUE(eventually([&] { return gone.load(); }));
        } else {
            part.reset();
        }
        stop = true;
        states.join();
    }
}

} // namespace macos_blepp_test
