// A receiver with paired devices, through the device manager's own receiver maker.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceManagerFixture.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/OmbrixBus.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedReceiver.h"

namespace devio::test {
namespace ombrix_bus_manager_test {

using testsupport::eventually;
using testsupport::ScriptedBus;
using testsupport::SimulatedReceiver;

constexpr std::size_t kSixSlotRow = 2;
const std::string kPath = "P";

class OmbrixBusManagerTest : public DeviceManagerFixture {
protected:
    void TearDown() override {
        heard.reset();
        local.reset();
    }

    std::shared_ptr<IDevice> device_at(const std::string& path) {
        for (const auto& device : local->devices()) {
            if (device->path() == path) {
                return device;
            }
        }
        return nullptr;
    }

    struct PluggedReceiver {
        std::shared_ptr<SimulatedReceiver> receiver;
        std::shared_ptr<testsupport::SimulatedHardwareDevice> usb;
    };
    // A receiver on the platform bus with devices of 0x4001 and 0x4002 in its first two slots;
    // `heard` takes the arrivals.
    PluggedReceiver plugReceiverWithTwoDevices() {
        local->real_devices = true;
        EXPECT_TRUE(local->config_set(ConfigItem::Usb, true));
        EXPECT_TRUE(local->config_set(ConfigItem::Ombrix, true));
        auto receiver = std::make_shared<SimulatedReceiver>(testsupport::SimReceiverConfig{
            receiver_pid(kSixSlotRow), kPath, testsupport::receiverTestRows()[kSixSlotRow].slots});
        receiver->place(0, 0x4001);
        receiver->place(1, 0x4002);
        auto usb = receiver->usbDevice(local->internal_job_queue());
        prepare_bus = [usb](ScriptedBus& bus) { bus.setDevices({usb}); };
        heard->subscribe(local, inline_delivery());
        return {receiver, usb};
    }

    // The production receiver maker: the fixture's manager has a fake one.
    std::shared_ptr<TestManager> local = TestManager::make();
    std::unique_ptr<ArrivalRecorder> heard = std::make_unique<ArrivalRecorder>();
};

TEST_F(OmbrixBusManagerTest, PairedDevicesArriveTalkThroughTheReceiverAndLeaveWithIt) {
    auto [receiver, usb] = plugReceiverWithTwoDevices();
    auto second = receiver->slot(1);

    ASSERT_TRUE(eventually([&] { return heard->count() == 3; }));
    auto events = heard->events();
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"+P", "+P:0", "+P:1"}));
    auto paired = device_at("P:1");
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->bus_type(), BusType::Ombrix);

    // A HID++ 2.0 request leaves with device index 2 and its answer comes back.
    const std::vector<Byte> ping{0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A};
    const auto answer = get_and_catch(paired->send(ping, Cached::No, {}, {}, 0, RequestOptions::None));
    ASSERT_GE(answer.size(), 7u) << errcode;
    EXPECT_EQ(answer[6], 0x5A);
    const auto requests = second->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const testsupport::Report& request) {
        return request.size() > 6 && request[1] == 0x02 && request[6] == 0x5A;
    }));

    // Its link down: the slot refuses the request.
    receiver->link(1, false);
    ASSERT_TRUE(receiver->wire().waitUntilIdle());
    EXPECT_TRUE(get_and_catch(paired->send(ping, Cached::No, {}, {}, 0, RequestOptions::None)).empty());
    EXPECT_EQ(errcode, ErrorCode::NotConnected);

    // Unpairing removes exactly that device.
    auto as_bus = std::dynamic_pointer_cast<OmbrixBus>(device_at(kPath));
    ASSERT_TRUE(as_bus);
    ASSERT_TRUE(as_bus->unpair(2));
    ASSERT_TRUE(eventually([&] { return heard->count() == 4; }));
    EXPECT_EQ(heard->events().back(), "-P:1");

    // Unplugging the receiver removes it with what is left on it.
    platform_bus()->unplug(usb);
    ASSERT_TRUE(eventually([&] { return heard->count() == 6; }));
    events = heard->events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + 4, events.end()),
              (std::vector<std::string>{"-P:0", "-P"}));
    EXPECT_TRUE(local->devices().empty());
}

// The receiver as a USB node that the platform's HID bus finds, as a real one is found.
TEST_F(OmbrixBusManagerTest, AReceiverFoundOnTheHidBusBringsItsPairedDevices) {
    HidBus::set_maker([](std::shared_ptr<IDeviceManager> owner) { return MacOSBus::create(std::move(owner)); });
    local->real_devices = true;
    const auto row = testsupport::receiverTestRows()[kSixSlotRow];
    auto receiver = std::make_shared<SimulatedReceiver>(
        testsupport::SimReceiverConfig{row.pid, "sim://receiver/hid", row.slots});
    receiver->place(0, 0x4001);
    auto second = receiver->place(1, 0x4002);
    const auto node = testsupport::InMemoryHidLayer::installed().add_receiver("/usb/3-1", *receiver);
    heard->subscribe(local, inline_delivery());
    ASSERT_TRUE(local->config_set(ConfigItem::Usb, true));
    ASSERT_TRUE(local->config_set(ConfigItem::Ombrix, true));

    ASSERT_TRUE(eventually([&] { return local->devices().size() == 3; }));
    std::shared_ptr<OmbrixBus> as_bus;
    std::shared_ptr<IDevice> paired;
    for (const auto& device : local->devices()) {
        if (auto found = std::dynamic_pointer_cast<OmbrixBus>(device)) {
            as_bus = found;
        } else if (device->pid() == 0x4002) {
            paired = device;
        }
    }
    ASSERT_TRUE(as_bus);
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->path(), as_bus->path() + ":1");
    EXPECT_EQ(paired->bus_type(), BusType::Ombrix);
    const std::vector<Byte> ping{0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A};
    const auto answer = get_and_catch(paired->send(ping, Cached::No, {}, {}, 0, RequestOptions::None));
    ASSERT_GE(answer.size(), 7u) << errcode;
    EXPECT_EQ(answer[6], 0x5A);
    EXPECT_FALSE(second->requests().empty());

    // The receiver leaves the HID stack with its devices.
    const auto arrived = heard->count();
    testsupport::InMemoryHidLayer::installed().remove_node(node);
    ASSERT_TRUE(eventually([&] { return heard->count() == arrived + 3; }));
    EXPECT_TRUE(local->devices().empty());
    as_bus.reset();
    paired.reset();
    local->config_set(ConfigItem::Usb, false);
}

// While the machine sleeps, or before the session is announced active again, one slot is paired and
// another slot's device is replaced; the receiver says nothing of it. Asked to enumerate again on the
// wake or the announcement, it brings both to the manager.
struct ReturnRow {
    const char* name;
    std::function<void(TestManager&, ScriptedBus&)> away;
    std::function<void(TestManager&, ScriptedBus&)> back;
};

void PrintTo(const ReturnRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusManagerReturn : public OmbrixBusManagerTest, public ::testing::WithParamInterface<ReturnRow> {};

TEST_P(OmbrixBusManagerReturn, DevicesPairedOrReplacedMeanwhileArrive) {
    auto [receiver, usb] = plugReceiverWithTwoDevices();
    ASSERT_TRUE(eventually([&] { return local->devices().size() == 3; }));
    const auto kept = device_at("P:0");
    const auto before = heard->count();

    GetParam().away(*local, *platform_bus());
    receiver->place(1, 0x4003);
    receiver->place(2, 0x4004);
    GetParam().back(*local, *platform_bus());

    const auto carries = [&](const std::string& path, int pid) {
        const auto device = device_at(path);
        return device && device->pid() == pid;
    };
    ASSERT_TRUE(eventually([&] { return carries("P:1", 0x4003) && carries("P:2", 0x4004); }));
    EXPECT_EQ(device_at("P:0"), kept);
    const auto events = heard->events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
              (std::vector<std::string>{"-P:1", "+P:1", "+P:2"}));

    platform_bus()->unplug(usb);
    ASSERT_TRUE(eventually([&] { return local->devices().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusManagerReturn,
    ::testing::Values(ReturnRow{"system wake", [](TestManager&, ScriptedBus& bus) { bus.powerChange(true); },
                                [](TestManager&, ScriptedBus& bus) { bus.powerChange(false); }},
                      ReturnRow{"session announced active", [](TestManager&, ScriptedBus&) {},
                                [](TestManager& manager, ScriptedBus&) { ASSERT_TRUE(manager.set_active(true)); }}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// While the machine sleeps another program unpairs devices; the receiver says nothing of it. The
// enumeration on the wake takes the devices it no longer replays out of the manager's list, once the
// receiver's count confirmed the replay; a replay short of the count takes none.
struct UnpairedRow {
    const char* name;
    std::vector<int> unpaired;
    bool count_confirmed;
    std::vector<std::string> listed;
    std::vector<std::string> removals;
};

void PrintTo(const UnpairedRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusManagerUnpaired : public OmbrixBusManagerTest, public ::testing::WithParamInterface<UnpairedRow> {
protected:
    std::vector<std::string> listedPaths() {
        std::vector<std::string> paths;
        for (const auto& device : local->devices()) {
            paths.push_back(device->path());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Runs after every job posted before it.
    void settleLocal() { local->internal_job_queue().run_impl([] {}).get(); }
};

TEST_P(OmbrixBusManagerUnpaired, DevicesUnpairedInSleepLeaveAfterTheWake) {
    const auto& row = GetParam();
    auto [receiver, usb] = plugReceiverWithTwoDevices();
    ASSERT_TRUE(eventually([&] { return local->devices().size() == 3; }));
    const auto as_bus = std::dynamic_pointer_cast<OmbrixBus>(device_at(kPath));
    ASSERT_TRUE(as_bus);
    const auto before = heard->count();

    platform_bus()->powerChange(true);
    for (int slot : row.unpaired) {
        receiver->unplace(slot);
    }
    if (!row.count_confirmed) {
        testsupport::SimReplay none;
        none.announced = 0;
        receiver->replay(none);
    }
    platform_bus()->powerChange(false);

    ASSERT_TRUE(eventually([&] { return listedPaths() == row.listed; }));
    // The wake's enumeration has ended once one asked after it has: nothing more leaves.
    settleLocal();
    ASSERT_TRUE(get_and_catch(as_bus->enumerate_devices())) << errcode;
    settleLocal();
    EXPECT_EQ(listedPaths(), row.listed);
    const auto events = heard->events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
              row.removals);

    platform_bus()->unplug(usb);
    ASSERT_TRUE(eventually([&] { return local->devices().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusManagerUnpaired,
    ::testing::Values(UnpairedRow{"slot 1 unpaired", {1}, true, {"P", "P:0"}, {"-P:1"}},
                      UnpairedRow{"every slot unpaired", {0, 1}, true, {"P"}, {"-P:0", "-P:1"}},
                      UnpairedRow{"none unpaired", {}, true, {"P", "P:0", "P:1"}, {}},
                      UnpairedRow{"slot 1 unpaired but count unconfirmed", {1}, false, {"P", "P:0", "P:1"}, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace ombrix_bus_manager_test
} // namespace devio::test
