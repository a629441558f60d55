// The device manager's shutdown, session activity, sleep and wake, and its destruction with devices up.

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/RuntimeTestSupport.h"
#include "tests/devio/Source/DeviceManagerFixture.h"

namespace devio::test {
namespace device_manager_activity_test {

using testsupport::eventually;
using testsupport::FakeManagedDevice;
using testsupport::ScriptedBus;

// Tests drive the manager through a scripted platform bus, and each listed device is a
// FakeManagedDevice. That class lets a test count shutdowns and confirmations and decide when and
// how each shutdown finishes.
class DeviceManagerActivityTest : public DeviceManagerFixture {
protected:
    // Lists `count` plain devices on the platform bus, sorted by path.
    std::vector<std::shared_ptr<FakeManagedDevice>> listDevices(int count) {
        // The Usb switch has to be on for the platform bus to list the prepared devices. These are
        // usb/0, usb/1 and so on, with pids 0x1000 + i.
        switches_on({ConfigItem::Usb});
        prepare_bus = [count](ScriptedBus& bus) {
            std::vector<std::shared_ptr<IHardwareDevice>> devices;
            for (int i = 0; i < count; ++i) {
                devices.push_back(hardware("usb/" + std::to_string(i), 0x1000 + i));
            }
            bus.setDevices(devices);
        };
        std::vector<std::shared_ptr<FakeManagedDevice>> made;
        for (const auto& device : manager->devices()) {
            // A listed device that is not a FakeManagedDevice gives a null entry.
            made.push_back(std::dynamic_pointer_cast<FakeManagedDevice>(device));
        }
        return made;
    }
};

// `order` sets when each device finishes, while `succeeds` is indexed by path position, so the
// expected outcome can be read off the last device's entry.
struct ShutdownCase {
    std::vector<std::size_t> order; // devices finishing, by position in path order
    std::vector<bool> succeeds;     // by position
    bool outcome;
};

TEST_F(DeviceManagerActivityTest, ShutdownEndsWithTheLastDeviceInPathOrder) {
    // With no devices, the shutdown succeeds at once.
    EXPECT_TRUE(get_and_catch(manager->shutdown_async())); // nothing listed yet
    // The outcome follows the last device in path order, whatever order the devices finish in.
    // Case 1 has device 2 succeed, so true. Case 2 has device 2 fail, so false. Case 3 has device
    // 0 fail and device 2 succeed, so true.
    const ShutdownCase cases[] = {
        {{2, 0, 1}, {true, false, true}, true},
        {{0, 1, 2}, {true, true, false}, false},
        {{0, 1, 2}, {false, true, true}, true},
    };
    const auto devices = listDevices(3);
    ASSERT_EQ(devices.size(), 3u);
    std::size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(round);
        auto shutdown = manager->shutdown_async();
        // Every device is asked before any finishes; a second shutdown asks again.
        ASSERT_TRUE(eventually([&] { return devices[2]->shutdowns() == round + 1; }));
        EXPECT_EQ(devices[0]->shutdowns(), round + 1);
        for (const auto which : c.order) {
            // The future stays unready until the last listed finish. In case 1 that holds even
            // after device 2, the deciding one, has finished first.
            EXPECT_FALSE(shutdown.get_shared_state()->is_ready());
            devices[which]->finishShutdown(round, c.succeeds[which]);
        }
        EXPECT_EQ(get_and_catch(std::move(shutdown)), c.outcome);
        ++round;
    }
    // Shutting down keeps the devices listed.
    EXPECT_EQ(manager->devices().size(), 3u);
}

TEST_F(DeviceManagerActivityTest, AShutdownThatNeverEndsKeepsTheFutureWaiting) {
    const auto devices = listDevices(2);
    auto shutdown = manager->shutdown_async();
    ASSERT_TRUE(eventually([&] { return devices[1]->shutdowns() == 1; }));
    // Device 1, last in path order, finishes first. The future still waits for device 0.
    devices[1]->finishShutdown(0, true);
    settle();
    EXPECT_FALSE(shutdown.get_shared_state()->is_ready());
    devices[0]->finishShutdown(0, true); // lets the manager go without a waiting chain
    EXPECT_TRUE(get_and_catch(std::move(shutdown)));
}

class ActiveRecorder : public Subscriber<IIDeviceManager::ActiveChanged>, public testsupport::EventLog {
public:
    void onActiveChanged(bool active) override { add(active ? "true" : "false"); }
};

TEST_F(DeviceManagerActivityTest, TrueIsAnnouncedEveryTimeAndFalseOnlyAsAChange) {
    ActiveRecorder heard;
    heard.subscribe(manager, inline_delivery());
    listDevices(1);
    const int before = platform_bus()->enumerations();
    // The first false is a change and is announced; a repeated false is not. Each true is
    // announced, even a repeated one.
    const std::pair<bool, std::vector<std::string>> steps[] = {
        {false, {"false"}},
        {false, {"false"}},
        {true, {"false", "true"}},
        {true, {"false", "true", "true"}},
    };
    for (const auto& [active, expected] : steps) {
        ASSERT_TRUE(manager->set_active(active));
        EXPECT_EQ(manager->is_active(), active);
        EXPECT_EQ(heard.events(), expected);
    }
    // The manager's own handler runs after the job and enumerates the registered buses on true.
    ASSERT_TRUE(eventually([&] { return platform_bus()->enumerations() == before + 2; }));
}

TEST_F(DeviceManagerActivityTest, WakeEnumeratesEveryBusAndConfirmsEveryDevice) {
    testsupport::DevioTraceCapture capture;
    // Two busses: the platform bus with a plain device and a receiver, and the receiver's own.
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setDevices({hardware("rcv/1/pair", 0x4082, BusType::Ombrix)});
    };
    prepare_bus = [](ScriptedBus& bus) {
        bus.setDevices({hardware("usb/mouse", 0x1234), hardware("usb/rcv", receiver_pid())});
    };
    std::vector<std::shared_ptr<FakeManagedDevice>> devices;
    ASSERT_TRUE(eventually([&] {
        devices.clear();
        for (const auto& device : manager->devices()) {
            devices.push_back(std::dynamic_pointer_cast<FakeManagedDevice>(device));
        }
        return devices.size() == 3;
    }));
    ASSERT_EQ(receivers().size(), 1u);
    const auto receiver = receivers().front();
    // The receiver is registered as a bus of its own, so a wake enumerates it too.
    ASSERT_TRUE(manager->state().registered.count(receiver));
    const std::vector<ScriptedBus*> busses{platform_bus().get(), receiver.get()};
    std::vector<int> before;
    for (const auto* bus : busses) {
        before.push_back(bus->enumerations());
    }

    // Going to standby changes neither enumerations nor confirmations. Waking then enumerates each
    // of the two busses once and confirms each of the three devices once.
    platform_bus()->powerChange(true);
    settle();
    for (std::size_t at = 0; at < busses.size(); ++at) {
        EXPECT_EQ(busses[at]->enumerations(), before[at]) << at;
    }
    for (const auto& device : devices) {
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->confirmations(), 0) << device->path();
    }
    platform_bus()->powerChange(false);
    settle();
    for (std::size_t at = 0; at < busses.size(); ++at) {
        EXPECT_EQ(busses[at]->enumerations(), before[at] + 1) << at;
    }
    for (const auto& device : devices) {
        EXPECT_EQ(device->confirmations(), 1) << device->path();
    }
    EXPECT_NE(capture.text().find("standBy=1"), std::string::npos);
}

TEST_F(DeviceManagerActivityTest, DestroyingTheManagerRemovesAReceiverWithItsDevices) {
    // The manager is destroyed once from the test thread and once from a job on its own queue, and
    // the result must match both times.
    for (const bool on_own_thread : {false, true}) {
        SCOPED_TRACE(on_own_thread);
        auto local = TestManager::make();
        std::vector<std::shared_ptr<testsupport::FakeReceiver>> made;
        // Each receiver made is recorded and given one paired device, rcv/1, so the manager lists
        // two devices.
        local->set_receiver_maker([&](std::shared_ptr<IDeviceManager> owner, std::shared_ptr<IHardwareDevice> hwdev,
                                      int slots, std::shared_ptr<Configuration>) -> std::shared_ptr<IDevice> {
            made.push_back(std::make_shared<testsupport::FakeReceiver>(owner, hwdev, slots));
            made.back()->setDevices({hardware("rcv/1", 0x4001, BusType::Ombrix, made.back())});
            return made.back();
        });
        ASSERT_TRUE(local->config_set(ConfigItem::Usb, true));
        ASSERT_TRUE(local->config_set(ConfigItem::Ombrix, true));
        auto receiver_hw = hardware("rcv", receiver_pid());
        prepare_bus = [&](ScriptedBus& bus) { bus.setDevices({receiver_hw}); };
        ArrivalRecorder heard;
        heard.subscribe(local, inline_delivery());
        ASSERT_TRUE(eventually([&] { return local->devices().size() == 2; }));
        ASSERT_TRUE(receiver_hw->sim().counts().opens >= 1);
        const executor queue = local->internal_job_queue();
        // A job still finishing may hold the manager a moment longer: its destructor then runs there.
        std::weak_ptr<TestManager> watch = local;
        if (on_own_thread) {
            Signal released;
            // The last reference held by the test moves into the job, so the reset, and with it
            // the destructor, can run on the queue thread. The signal tells the test that the
            // reset has happened.
            queue.run_impl([owner = std::move(local), &released]() mutable {
                owner.reset();
                released.set();
            }).ignore();
            ASSERT_TRUE(released.wait());
        } else {
            local.reset();
        }
        // Four events: both arrivals, then both removals, with the paired device removed before
        // its receiver.
        ASSERT_TRUE(eventually([&] { return watch.expired() && heard.count() == 4; }));
        EXPECT_EQ(heard.events(), (std::vector<std::string>{"+rcv", "+rcv/1", "-rcv/1", "-rcv"}));
        EXPECT_GE(receiver_hw->sim().counts().closes, 1u);
        // Clearing `made` drops the test's hold on this round's receiver before the next round.
        made.clear();
    }
}

} // namespace device_manager_activity_test
} // namespace devio::test
