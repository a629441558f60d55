#include "devio/Source/AccessoryBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/AccessoryFixture.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DeviceManagerFixture.h"
#include "devio/Source/Features/Feature0009Subdevices.h"
#include "support/Eventually.h"
#include "support/FakeManagedDevice.h"

namespace devio::test {
namespace accessory_bus_test {

using AccessoryBusTest = AccessoryFixture;

struct IndexState {
    unsigned int index;
    bool present;
    bool connected;
    int pid;
    const char* name;
    unsigned int packet_size;
};

std::string plugged(int pid) {
    return "onPlug " + to_hex(static_cast<unsigned>(pid));
}
std::string unplugged(int pid) {
    return "onUnplug " + to_hex(static_cast<unsigned>(pid));
}

// The hub reports what it knows index by index; the bus plugs, unplugs or reconnects accordingly.
TEST_F(AccessoryBusTest, IndexStatesPlugUnplugAndReconnectAccessories) {
    constexpr int kPid = 0x4003;
    const IndexState known{3, true, true, kPid, "accessory", kPacketSize};
    struct Case {
        const char* name;
        IndexState state;
        std::vector<std::string> bus_events;
        std::vector<int> listed;                  // indices, in order
        std::vector<std::string> accessory_events; // of the accessory known before
        bool still_known;                         // the accessory known before is still listed
    };
    const Case cases[] = {
        {"same again, connected", known, {}, {1, 3}, {"onConnect"}, true},
        {"same, disconnected", {3, true, false, kPid, "accessory", kPacketSize}, {}, {1, 3},
         {"onFastDisconnect", "onDisconnect"}, true},
        {"another pid", {3, true, true, 0x4444, "accessory", kPacketSize}, {unplugged(kPid), plugged(0x4444)}, {1, 3},
         {}, false},
        {"another name", {3, true, true, kPid, "other", kPacketSize}, {unplugged(kPid), plugged(kPid)}, {1, 3}, {},
         false},
        {"another packet size", {3, true, true, kPid, "accessory", 64}, {unplugged(kPid), plugged(kPid)}, {1, 3}, {},
         false},
        {"gone", {3, false, true, kPid, "accessory", kPacketSize}, {unplugged(kPid)}, {1}, {}, false},
        {"unknown index gone", {4, false, false, 0, "", 0}, {}, {1, 3}, {}, true},
        {"new index", {2, true, false, 0x4002, "second", 32}, {plugged(0x4002)}, {1, 2, 3}, {}, true},
        {"index 0", {0, true, true, 0x4000, "zero", 32}, {plugged(0x4000)}, {0, 1, 3}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_shared<testsupport::FakeDeviceManager>();
        hub = std::make_shared<FakeHub>(manager, hub_hardware());
        bus = AccessoryBus::Create(manager, hub);
        testsupport::HidEventRecorder events;
        testsupport::HidEventRecorder accessory_events;
        events.listen(std::static_pointer_cast<IHardwareBus>(bus));
        plug(1);
        bus->set_index_state(known.index, known.present, known.connected, known.pid, known.name, known.packet_size);
        const auto before = bus->get_device_at_index(3);
        ASSERT_TRUE(before);
        accessory_events.listen(std::static_pointer_cast<IHardwareDevice>(before));
        events.clear();

        bus->set_index_state(c.state.index, c.state.present, c.state.connected, c.state.pid, c.state.name,
                             c.state.packet_size);

        EXPECT_EQ(events.events(), c.bus_events);
        EXPECT_EQ(accessory_events.events(), c.accessory_events);
        ErrorStatus(ErrorCode::NoResponse).extract();
        std::vector<int> listed;
        bool still_known = false;
        for (const auto& device : bus->devices()) {
            listed.push_back(device->bus_port());
            still_known = still_known || device == before;
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(still_known, c.still_known);
        EXPECT_EQ(bus->get_indexed_device_count(), static_cast<int>(c.listed.size()));
        if (const auto now = bus->get_device_at_index(static_cast<int>(c.state.index)); now && c.state.present) {
            EXPECT_EQ(now->connected(), c.state.connected);
            EXPECT_TRUE(now->is_same(c.state.pid, c.state.name, c.state.packet_size));
        }
    }
}

TEST_F(AccessoryBusTest, AnEmptyBusListsNothingWithSuccessAndAHubGoneMakesNoAccessory) {
    ErrorStatus(ErrorCode::NoResponse).extract();
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Success);

    hub.reset();
    bus->set_index_state(3, true, true, 0x4003, "accessory", kPacketSize);
    EXPECT_TRUE(bus_events.events().empty());
    EXPECT_EQ(bus->get_indexed_device_count(), 0);
}

// Reports reach the accessory of the index in byte 1; index 0 and 0xFF are the hub's own.
TEST_F(AccessoryBusTest, HubReportsReachTheAccessoryOfTheirIndex) {
    struct Case {
        const char* name;
        std::vector<Byte> report;
        bool connected;
        std::vector<std::string> seen_by_3;
    };
    const auto for_3 = report(20, 3);
    const auto read_3 = "onRead " + hex(report(20, 0xFF)) + " 20";
    const auto error_for_3 = report(20, 3, 0x8F);
    const Case cases[] = {
        {"connected", for_3, true, {read_3}},
        {"short report", report(7, 3), true, {"onRead " + hex(report(7, 0xFF)) + " 20"}},
        {"under a short report", report(6, 3), true, {}},
        {"another index", report(20, 4), true, {}},
        {"index 0", report(20, 0), true, {}},
        {"index 0xFF", report(20, 0xFF), true, {}},
        {"disconnected", for_3, false, {read_3, "onConnect"}},
        {"disconnected, error report", error_for_3, false, {"onRead " + hex(report(20, 0xFF, 0x8F)) + " 20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_shared<testsupport::FakeDeviceManager>();
        hub = std::make_shared<FakeHub>(manager, hub_hardware());
        bus = AccessoryBus::Create(manager, hub);
        testsupport::HidEventRecorder zero, three, all_ones;
        plug(0, true, &zero);
        const auto accessory = plug(3, c.connected, &three);
        plug(0xFF, true, &all_ones);

        hub->report(c.report);

        EXPECT_EQ(three.events(), c.seen_by_3);
        EXPECT_TRUE(zero.events().empty());
        EXPECT_TRUE(all_ones.events().empty());
        EXPECT_EQ(accessory->connected(), c.connected || c.seen_by_3.size() == 2);
    }
    EXPECT_EQ(hub->Producer<IIDevice::Report>::subscriptions_total(), 1);
}

// The hub's reports are routed on its delivering thread while its feature plugs, unplugs and
// reconnects the same index on another: the map and the accessories stay whole, and the accessory
// left at the end receives what follows.
TEST_F(AccessoryBusTest, RoutingRacesIndexChangesWithoutHarm) {
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::thread hub_thread([&] {
        while (!done) {
            hub->report(report(20, 3));
            hub->traffic(report(20, 3), true);
        }
    });
    testsupport::HidEventRecorder events;
    for (int round = 0; round < kRounds; ++round) {
        const auto accessory = plug(3, round % 2 == 0, round % 50 == 0 ? &events : nullptr);
        bus->set_index_state(3, true, round % 3 == 0, pid_at(3), "accessory", kPacketSize);
        if (round % 5 == 0) {
            bus->set_index_state(3, false, false, 0, "", 0);
        }
        if (round % 7 == 0) {
            bus->set_index_state(3, true, true, pid_at(3), "another", kPacketSize);
        }
        bus->devices();
    }
    done = true;
    hub_thread.join();

    testsupport::HidEventRecorder last;
    const auto accessory = plug(3, true, &last);
    ASSERT_TRUE(accessory);
    hub->report(report(20, 3));
    EXPECT_EQ(last.count("onRead"), 1u);
    EXPECT_EQ(bus->get_indexed_device_count(), 1);
}

// A hub answers as a receiver through its accessory bus, which names the hub as its device and
// keeps every other receiver answer neutral.
TEST_F(AccessoryBusTest, AHubsReceiverFaceIsItsAccessoryBus) {
    EXPECT_EQ(hub->as_receiver(), nullptr);
    hub->setAccessoryBus(bus);
    const auto receiver = hub->as_receiver();
    EXPECT_EQ(receiver.get(), static_cast<IReceiver*>(bus.get()));
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->device(), hub);
    EXPECT_EQ(receiver->pairing_method(), 3);
}

class ReenumerateRecorder : public Subscriber<IIAccessoryBus::Reenumerate> {
public:
    void onReenumerate() override { ++count; }
    std::atomic<int> count{0};
};

// Only a session that becomes active asks the hub to list its accessories again.
TEST_F(AccessoryBusTest, ASessionThatBecomesActiveAsksForReenumeration) {
    struct Case {
        std::vector<bool> activity;
        std::vector<int> counts; // after each change
    };
    const Case cases[] = {
        {{true, true, false, true}, {1, 1, 1, 2}},
        {{false, false, true}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        bus = AccessoryBus::Create(manager, hub);
        ReenumerateRecorder recorder;
        recorder.subscribe(bus, safe_executor(immediate().get_executor_impl()));
        for (std::size_t step = 0; step < c.activity.size(); ++step) {
            SCOPED_TRACE(step);
            manager->set_active_now(c.activity[step]);
            settle();
            EXPECT_EQ(recorder.count, c.counts[step]);
        }
    }
}

// The receiver face answers with the hub's Devices as the device manager lists them.
TEST(AccessoryBusPairedDevicesTest, AnswerTheManagersListOrTheReasonThereIsNone) {
    enum class Situation { PlainHub, HubGone, ManagerGone, OnTheJobThread };
    struct Case {
        const char* name;
        Situation situation;
        ErrorCode recorded;
    };
    const Case cases[] = {
        {"plain hub", Situation::PlainHub, ErrorCode::Success},
        {"hub gone", Situation::HubGone, ErrorCode::DeviceRemoved},
        {"manager gone", Situation::ManagerGone, ErrorCode::ShuttingDown},
        // The manager cannot wait for its own job there: that failure is no "none paired".
        {"on the job thread", Situation::OnTheJobThread, ErrorCode::Failure},
    };
    const auto clock = testsupport::FakeDeviceClock::install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = DeviceManager::create();
        auto hub = std::make_shared<FakeHub>(manager, AccessoryFixture::hub_hardware());
        const auto bus = AccessoryBus::Create(manager, hub);
        bus->set_index_state(2, true, true, 0x4002, "accessory", 20);
        if (c.situation == Situation::HubGone) {
            hub.reset();
        } else if (c.situation == Situation::ManagerGone) {
            manager.reset();
        }
        ErrorStatus(ErrorCode::NoResponse).extract();
        std::vector<std::shared_ptr<IDevice>> paired;
        ErrorCode recorded = errcode;
        if (c.situation == Situation::OnTheJobThread) {
            manager->internal_job_queue()
                .run_impl([&] {
                    paired = bus->paired_devices();
                    recorded = errcode;
                })
                .get();
        } else {
            paired = bus->paired_devices();
            recorded = errcode;
        }
        EXPECT_TRUE(paired.empty());
        EXPECT_EQ(recorded, c.recorded);
    }
    testsupport::FakeDeviceClock::uninstall();
}

// A hub made a Device by the manager, its wire answering only accessory index 2, and its
// accessory bus registered with the manager as the hub's enable_accessory_bus has it done.
class AccessoryBusThroughTheManagerTest : public DeviceManagerFixture {
protected:
    AccessoryBusThroughTheManagerTest() {
        switches_on({ConfigItem::Usb});
        testsupport::SimConfig config;
        config.path = "hub/1";
        config.pid = AccessoryFixture::kHubPid;
        config.device_index = 2;
        wire = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>(config));
        prepare_bus = [this](testsupport::ScriptedBus& platform) { platform.setDevices({wire}); };
    }

    // The accessory at index 2 as the manager lists it, or null.
    std::shared_ptr<Device> plug_accessory() {
        subscribe();
        const auto listed = manager->devices();
        EXPECT_EQ(listed.size(), 1u);
        hub = listed.empty() ? nullptr : std::dynamic_pointer_cast<testsupport::FakeManagedDevice>(listed[0]);
        if (!hub) {
            return nullptr;
        }
        const auto made = manager->accessory_bus_factory()(manager, hub);
        bus = std::dynamic_pointer_cast<AccessoryBus>(made);
        if (!bus) {
            return nullptr;
        }
        hub->setAccessoryBus(made);
        const std::shared_ptr<IDevice> announced = hub;
        hub->Producer<IIDevice::AttributeChange>::produce(
            [announced](IIDevice::AttributeChange* target) { target->onBecomeAccessoryBus(announced); },
            "Device::AttributeChange::onBecomeAccessoryBus");
        settle();
        bus->set_index_state(2, true, true, 0x4002, "accessory", 20);
        EXPECT_TRUE(testsupport::eventually([&] { return recorder->count() == 2; }));
        for (const auto& device : manager->devices()) {
            if (device->path() == "hub/1:2") {
                return std::dynamic_pointer_cast<Device>(device);
            }
        }
        return nullptr;
    }

    std::shared_ptr<testsupport::SimulatedHardwareDevice> wire;
    std::shared_ptr<testsupport::FakeManagedDevice> hub;
    std::shared_ptr<AccessoryBus> bus;
};

// The accessory is listed after its hub and talks through the hub's wire with its own index.
TEST_F(AccessoryBusThroughTheManagerTest, AnAccessoryIsADeviceThatTalksThroughItsHub) {
    const auto accessory = plug_accessory();
    ASSERT_TRUE(accessory);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+hub/1", "+hub/1:2"}));
    EXPECT_EQ(accessory->bus_type(), BusType::Accessory);
    EXPECT_EQ(accessory->bus_port(), 2);
    ASSERT_TRUE(get_and_catch(accessory->load_feature_root())) << errstring();
    const auto requests = wire->sim().requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.at(1), 2) << hex(request);
    }
}

// The hub's own write of an accessory's sensitive request stays sensitive: neither the hub's nor
// the accessory's monitors see its parameters, in the request sent, the report written or the
// answer read back.
TEST_F(AccessoryBusThroughTheManagerTest, ASensitiveRequestShowsOnlyItsHeaderOnTheHubsTrafficToo) {
    const auto accessory = plug_accessory();
    ASSERT_TRUE(accessory);
    struct Monitor : public Subscriber<IIDevice::WriteReport>,
                     public Subscriber<IIDevice::CommandMonitor>,
                     public testsupport::EventLog {
        void onWriteReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override {
            add("written " + hex(report));
        }
        void onReadReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override {
            add("read " + hex(report));
        }
        void onCommandSent(const std::vector<Byte>& command) override { add("sent " + hex(command)); }
    };
    Monitor on_hub;
    Monitor on_accessory;
    on_hub.Subscriber<IIDevice::WriteReport>::subscribe(hub, inline_delivery());
    on_hub.Subscriber<IIDevice::CommandMonitor>::subscribe(hub, inline_delivery());
    on_accessory.Subscriber<IIDevice::WriteReport>::subscribe(accessory, inline_delivery());
    on_accessory.Subscriber<IIDevice::CommandMonitor>::subscribe(accessory, inline_delivery());

    // Root function 1 echoes parameter byte 2 in its answer.
    const std::vector<Byte> secret{0x10, 0xFF, 0x00, 0x10, 0xA7, 0xB8, 0xC9};
    const auto answer = get_and_catch(
        accessory->send(secret, Cached::No, {}, IIDevice::MatchFunction(), 0, RequestOptions::Sensitive));
    ASSERT_FALSE(answer.empty()) << errstring();
    // The header alone is too short for the bus to hand to the accessory's report monitors.
    ASSERT_TRUE(testsupport::eventually([&] { return on_hub.count() >= 3; })); // sent, written, read
    for (const auto* monitor : {&on_hub, &on_accessory}) {
        for (const auto& copy : monitor->events()) {
            for (const char* secret_text : {"a7", "b8", "c9"}) {
                EXPECT_EQ(copy.find(secret_text), std::string::npos) << copy;
            }
        }
    }
}

// A hub the manager makes a real Device of, whose feature 0x0009 turns it into a hub: the Device
// makes its accessory bus through the manager's factory, and the hub's announcements add and remove
// its accessories as Devices of their own.
class HubDeviceThroughTheManagerTest : public DeviceManagerFixture {
protected:
    static constexpr std::uint16_t kSubdevices = 0x0009;
    static constexpr std::uint8_t kOn = 0xC0;    // known and on
    static constexpr std::uint8_t kKnown = 0x40; // known, not on

    HubDeviceThroughTheManagerTest() {
        switches_on({ConfigItem::Usb});
        manager->real_devices = true;
        testsupport::SimConfig config;
        config.path = "hub/1";
        config.pid = AccessoryFixture::kHubPid;
        wire = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>(config));
        subdevices_index = wire->sim().addFeature(kSubdevices);
        prepare_bus = [this](testsupport::ScriptedBus& platform) { platform.setDevices({wire}); };
    }

    // The hub's accessory changes and the hub says so, as it does when one comes or goes.
    void announce(testsupport::SimAccessory accessory) {
        wire->sim().coreFeatures().setAccessories({accessory});
        std::vector<Byte> notification(20, 0);
        notification[0] = 0x11;
        notification[1] = 0xFF;
        notification[2] = subdevices_index;
        notification[4] = accessory.index;
        notification[5] = accessory.flags;
        notification[6] = accessory.max_packet_size;
        wire->sim().sendInput(notification);
    }
    std::shared_ptr<Device> listed(const std::string& path) {
        for (const auto& device : manager->devices()) {
            if (device->path() == path) {
                return std::dynamic_pointer_cast<Device>(device);
            }
        }
        return nullptr;
    }

    std::shared_ptr<testsupport::SimulatedHardwareDevice> wire;
    std::uint8_t subdevices_index = 0;
};

TEST_F(HubDeviceThroughTheManagerTest, EnableHubMakesAccessoriesDevicesThatTalkThroughTheHub) {
    subscribe();
    const auto hub = listed("hub/1");
    ASSERT_TRUE(hub);
    const auto subdevices = hub->feature<IFeature0009Subdevices>();
    ASSERT_TRUE(subdevices) << errstring();

    ASSERT_TRUE(get_and_catch(subdevices->enable_hub())) << errstring();
    const auto bus = std::dynamic_pointer_cast<AccessoryBus>(hub->is_accessory_bus());
    ASSERT_TRUE(bus);
    EXPECT_EQ(hub->as_receiver().get(), static_cast<IReceiver*>(bus.get()));
    EXPECT_EQ(wire->sim().requestCount(wire->sim().featureCall(kSubdevices, 2)), 1u);
    settle();
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"+hub/1"});

    // An accessory arrives at index 2.
    announce({2, kOn, 20});
    ASSERT_TRUE(testsupport::eventually([&] { return recorder->count() == 2; }));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+hub/1", "+hub/1:2"}));
    const auto accessory = listed("hub/1:2");
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->bus_type(), BusType::Accessory);
    EXPECT_EQ(accessory->bus_port(), 2);
    EXPECT_EQ(accessory->pid(), AccessoryFixture::kHubPid);

    // Its request leaves on the hub's wire with byte 1 = 2; the hub's answer comes back to it.
    const auto before = wire->sim().requests().size();
    const std::vector<Byte> ping{0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x5A};
    const auto answer = get_and_catch(accessory->send(ping, Cached::No, {}, IIDevice::MatchFunction(), 0, {}));
    // The answer reaches the accessory's Device as from a directly attached device, ping byte echoed.
    ASSERT_GE(answer.size(), ping.size()) << errstring();
    EXPECT_EQ(answer[1], 0xFF) << hex(answer);
    EXPECT_EQ(answer[6], 0x5A) << hex(answer);
    const auto requests = wire->sim().requests();
    ASSERT_GT(requests.size(), before);
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
        EXPECT_EQ(request->at(1), 2) << hex(*request);
    }

    // The index goes away: the accessory's Device is removed, the hub stays.
    announce({2, kKnown, 20});
    ASSERT_TRUE(testsupport::eventually([&] { return recorder->count() == 3; }));
    EXPECT_EQ(recorder->events().back(), "-hub/1:2");
    EXPECT_EQ(bus->get_indexed_device_count(), 0);
    EXPECT_TRUE(listed("hub/1"));
    EXPECT_FALSE(listed("hub/1:2"));
}

} // namespace accessory_bus_test
} // namespace devio::test
