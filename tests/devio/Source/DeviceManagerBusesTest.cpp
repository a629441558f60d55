// The device manager's bus bring-up, registration with retries, and bus removal.

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/DeviceManagerFixture.h"

namespace devio::test {
namespace device_manager_buses_test {

using testsupport::eventually;
using testsupport::ScriptedBus;

using DeviceManagerBringUpTest = DeviceManagerFixture;

// The platform bus's enumeration stays pending. A subscriber, a second subscriber and a list
// request then all arrive during that one attempt, and together they must make only one bus and
// one enumeration.
TEST_F(DeviceManagerBringUpTest, TriggersDuringOneAttemptShareOneBusAndOneRegistration) {
    prepare_bus = [](ScriptedBus& bus) { bus.setEnumeration(ScriptedBus::Enumeration::Pending); };
    subscribe();
    ArrivalRecorder second;
    // This second subscriber arrives during the same attempt. It must not make another platform
    // bus, as the size check on platform_busses() confirms.
    second.subscribe(manager, inline_delivery());
    auto listed = manager->devices_async();
    ASSERT_TRUE(eventually([&] { return platform_bus() && platform_bus()->enumerations() == 1; }));
    settle();
    // settle() drained queued work, so the list is unready only because registration is still
    // pending.
    EXPECT_FALSE(listed.get_shared_state()->is_ready());
    platform_bus()->finishPending(true);
    // Finishing the enumeration releases the waiting list and marks the manager connected.
    EXPECT_TRUE(listed.get().empty());
    EXPECT_EQ(platform_busses().size(), 1u);
    EXPECT_EQ(platform_bus()->enumerations(), 1);
    EXPECT_TRUE(manager->state().connected);
    // Once up, a trigger makes nothing.
    EXPECT_TRUE(manager->devices().empty());
    EXPECT_EQ(platform_busses().size(), 1u);
}

TEST_F(DeviceManagerBringUpTest, AFailedFirstBringUpReachesEveryWaiterAndTheNextTriggerStartsAfresh) {
    // An empty maker leaves no platform bus to build, so bring-up fails.
    HidBus::set_maker({});
    UnreportedRecorder unreported;
    unreported.subscribe(manager, inline_delivery());
    subscribe();
    // devices() gives an empty list rather than throwing, and the failure shows in errcode.
    EXPECT_TRUE(manager->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Failure);
    ASSERT_TRUE(eventually([&] { return unreported.reports().size() == 1; }));
    const auto report = unreported.reports().front();
    // The subscription's own failure is reported with context "on_subscribe", since no caller
    // receives it.
    EXPECT_EQ(report.context, "on_subscribe");
    EXPECT_EQ(report.text, "no platform bus is registered");
    const auto first_timer = retry_timer();
    // The failed bring-up leaves a retry timer behind.
    ASSERT_TRUE(first_timer);

    // With a maker restored, the next trigger builds from the start and succeeds. It gets a new
    // retry timer rather than the old one.
    HidBus::set_maker([](std::shared_ptr<IDeviceManager>) { return std::make_shared<ScriptedBus>(); });
    EXPECT_TRUE(manager->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Success);
    EXPECT_NE(retry_timer(), first_timer);
    EXPECT_TRUE(manager->state().connected);
}

// A filter that answers the stack questions with the answers of the bus beneath it.
class PassingFilter : public ScriptedBus {
public:
    // Wraps the bus beneath it, which the combiner maker passes in.
    explicit PassingFilter(std::shared_ptr<IHardwareBus> inner) : m_inner(std::move(inner)) {}
    // Both stack questions are forwarded, so the manager sees the platform bus's hidden-pairing
    // and secondary busses through this filter.
    std::vector<std::shared_ptr<IBluetoothBus>> hides_pairing() override { return m_inner->hides_pairing(); }
    std::vector<std::shared_ptr<IHardwareBus>> secondary_busses() override { return m_inner->secondary_busses(); }

private:
    // The bus beneath this filter; it is held for the filter's lifetime.
    std::shared_ptr<IHardwareBus> m_inner;
};

class DeviceManagerStackTest : public DeviceManagerFixture {
protected:
    // Both makers are replaced so that each test can see which filters the manager built. The
    // fields stay null unless the manager calls the maker.
    DeviceManagerStackTest() {
        // The combiner passes the stack answers through, so the busses beneath it still reach the
        // manager.
        manager->set_combiner_maker([this](std::shared_ptr<IDeviceManager>, std::shared_ptr<IHardwareBus> inner) {
            combiner = std::make_shared<PassingFilter>(inner);
            return combiner;
        });
        // The pairing filter is a plain ScriptedBus and ignores the bus it is given.
        manager->set_pairing_filter_maker([this](std::shared_ptr<IDeviceManager>, std::shared_ptr<IHardwareBus>) {
            pairing = std::make_shared<ScriptedBus>();
            return pairing;
        });
    }
    std::shared_ptr<ScriptedBus> combiner;
    std::shared_ptr<ScriptedBus> pairing;
};

// A bus that reports pieces and hides pairing gets both filters: the combiner over it, then the
// pairing filter over the combiner.
TEST_F(DeviceManagerStackTest, PiecesAndHiddenPairingStackThePairingFilterOverTheCombiner) {
    auto secondary = std::make_shared<ScriptedBus>();
    prepare_bus = [secondary](ScriptedBus& bus) {
        bus.setReportsPieces(true);
        bus.setHidesPairing(true);
        bus.setSecondaryBusses({secondary});
    };
    manager->devices();
    ASSERT_TRUE(combiner && pairing);
    const auto state = manager->state();
    // Only the top of the stack, the pairing filter, is held as a hardware bus.
    EXPECT_EQ(state.hardware, (TestManager::BusSet{pairing}));
    // The pairing filter does not forward the secondary list the way PassingFilter does, so the
    // secondary bus is never enumerated.
    EXPECT_EQ(secondary->enumerations(), 0);
}

// The combiner forwards two secondary busses, and the first one's enumeration stays pending.
TEST_F(DeviceManagerStackTest, SecondaryBussesAreAddedOneAfterAnotherEvenWhenOneFails) {
    auto first = std::make_shared<ScriptedBus>();
    auto second = std::make_shared<ScriptedBus>();
    first->setEnumeration(ScriptedBus::Enumeration::Pending);
    prepare_bus = [&](ScriptedBus& bus) {
        bus.setReportsPieces(true);
        bus.setSecondaryBusses({first, second});
    };
    auto listed = manager->devices_async();
    ASSERT_TRUE(eventually([&] { return first->enumerations() == 1; }));
    settle();
    // The second is not started while the first is still enumerating: secondaries are added one
    // after another.
    EXPECT_EQ(second->enumerations(), 0);
    // The first one's failure does not stop the second from being added.
    first->finishPending(false);
    EXPECT_TRUE(listed.get().empty());
    EXPECT_EQ(second->enumerations(), 1);
    const auto state = manager->state();
    // All three busses are held, but only those that enumerated are registered. The failed first
    // one is left out.
    EXPECT_EQ(state.hardware, (TestManager::BusSet{combiner, first, second}));
    EXPECT_EQ(state.registered, (TestManager::BusSet{combiner, second}));
}

// The same secondary bus listed twice is enumerated twice, but the set holds it only once. That
// gives two hardware busses: the platform bus and `twice`.
TEST_F(DeviceManagerStackTest, ABusListedTwiceIsAddedTwiceAndHeldOnce) {
    auto twice = std::make_shared<ScriptedBus>();
    prepare_bus = [&](ScriptedBus& bus) { bus.setSecondaryBusses({twice, twice}); };
    manager->devices();
    EXPECT_EQ(twice->enumerations(), 2);
    EXPECT_EQ(manager->state().hardware.size(), 2u);
    // With no pieces and no hidden pairing, neither filter maker is called.
    EXPECT_EQ(combiner, nullptr);
    EXPECT_EQ(pairing, nullptr);
}

TEST_F(DeviceManagerBringUpTest, RequestsDuringASucceedingAttemptRepeatItOnceBeforeTheWaitersGoOn) {
    // The pending enumeration keeps the attempt open while the switches change.
    prepare_bus = [](ScriptedBus& bus) { bus.setEnumeration(ScriptedBus::Enumeration::Pending); };
    auto listed = manager->devices_async();
    ASSERT_TRUE(eventually([&] { return platform_bus() && platform_bus()->enumerations() == 1; }));
    // Each request completes at once and only marks the attempt for a repeat.
    EXPECT_TRUE(manager->config_set(ConfigItem::Usb, true));
    EXPECT_TRUE(manager->config_set(ConfigItem::Ombrix, true));
    // The first bus is kept, because platform_bus() names the newest bus once the repeat makes
    // another.
    const auto first = platform_bus();
    first->finishPending(true);
    // After the first registration ends, the two switch changes trigger one repeat, which makes
    // one new platform bus.
    ASSERT_TRUE(eventually([&] { return platform_busses().size() == 2 && platform_bus()->enumerations() == 1; }));
    settle();
    // The list made before the repeat still waits, because the waiters go on only after the repeat
    // ends.
    EXPECT_FALSE(listed.get_shared_state()->is_ready());
    platform_bus()->finishPending(true);
    EXPECT_TRUE(listed.get().empty());
    EXPECT_EQ(platform_busses().size(), 2u);
    const auto state = manager->state();
    // After the repeat, only the new platform bus is held and registered; the first one is gone.
    EXPECT_EQ(state.hardware, (TestManager::BusSet{platform_bus()}));
    EXPECT_EQ(state.registered, (TestManager::BusSet{platform_bus()}));
}

// A repeat is queued, then the maker is cleared. The repeat therefore cannot build a bus.
TEST_F(DeviceManagerBringUpTest, ARepeatThatFailsEndsTheAttemptAndTheNextTriggerStartsAgain) {
    prepare_bus = [](ScriptedBus& bus) { bus.setEnumeration(ScriptedBus::Enumeration::Pending); };
    auto listed = manager->devices_async();
    ASSERT_TRUE(eventually([&] { return platform_bus() && platform_bus()->enumerations() == 1; }));
    EXPECT_TRUE(manager->config_set(ConfigItem::Usb, true));
    HidBus::set_maker({});
    platform_bus()->finishPending(true);
    // The repeat's failure ends the whole attempt, so the earlier list request throws.
    EXPECT_THROW(listed.get(), DevioExceptionFailure);
    const auto state = manager->state();
    EXPECT_FALSE(state.connected);
    EXPECT_TRUE(state.hardware.empty());
    // Only the first bus was ever made, and the failed repeat leaves nothing held.
    EXPECT_EQ(platform_busses().size(), 1u);

    HidBus::set_maker([](std::shared_ptr<IDeviceManager>) { return std::make_shared<ScriptedBus>(); });
    // The next trigger starts a fresh attempt with the restored maker.
    EXPECT_TRUE(manager->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Success);
}

TEST_F(DeviceManagerBringUpTest, ASwitchChangeWithTheBussesUpAnnouncesAgainWhatTheSwitchesAllow) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    prepare_bus = [](ScriptedBus& bus) {
        // Under the Ombrix switch, 0xC512 is taken on USB. So "usb/2" stays allowed when the USB
        // switch goes off, and "usb/1" does not.
        bus.setDevices({hardware("usb/1", 0x1234), hardware("usb/2", 0xC512)});
    };
    subscribe();
    ASSERT_TRUE(eventually([&] { return recorder->count() == 2; }));
    EXPECT_TRUE(manager->config_set(ConfigItem::Usb, false));
    // The rebuild removes both devices and then announces only what the switches still allow: 2
    // arrivals, 2 removals and 1 arrival, for 5 events.
    ASSERT_TRUE(eventually([&] { return recorder->count() == 5; })) << ::testing::PrintToString(recorder->events());
    const std::vector<std::string> expected{"+usb/1", "+usb/2", "-usb/1", "-usb/2", "+usb/2"};
    EXPECT_EQ(recorder->events(), expected);

    // A new platform bus that fails to register does not fail the switch change.
    prepare_bus = [](ScriptedBus& bus) { bus.setEnumeration(ScriptedBus::Enumeration::Failed); };
    EXPECT_TRUE(manager->config_set(ConfigItem::Ombrix, false));
    // The failed registration of the new bus shows only as an empty list.
    EXPECT_TRUE(manager->devices().empty()) << ::testing::PrintToString(recorder->events());
}

TEST_F(DeviceManagerBringUpTest, OnlyDeviceListSwitchesRebuildTheBussesThatAreUp) {
    struct Reenumeration {
        ConfigItem item;
        bool rebuilds_buses;
    };
    // Each row pairs a switch with whether changing it rebuilds the busses. Item 14, which has no
    // name, does not rebuild.
    const Reenumeration cases[] = {
        {ConfigItem::Bluetooth, true},
        {ConfigItem::Ble, true},
        {ConfigItem::BleMonitor, true},
        {ConfigItem::Blepp, true},
        {ConfigItem::BleScan, false},
        {ConfigItem::Ombrix, true},
        {ConfigItem::Usb, true},
        {ConfigItem::BleDisableCccd, true},
        {ConfigItem::OmbrixBrb, false},
        {ConfigItem::GenericCache, false},
        {ConfigItem::IgnoreHpp20Busy, false},
        {ConfigItem::SystemCommandMutex, false},
        {ConfigItem::ResetPolicy2, true},
        {ConfigItem::Reserved13, true},
        {static_cast<ConfigItem>(14), false},
    };
    // The busses must be up before any switch is changed; otherwise nothing is there to rebuild.
    EXPECT_TRUE(manager->devices().empty());
    ASSERT_TRUE(manager->state().connected);
    // A rebuild takes the busses down and makes the platform bus anew before the switch returns.
    std::string expected;
    std::string seen;
    for (const auto& c : cases) {
        // A rebuild makes a new platform bus, so the count of busses made grows only for
        // rebuilding switches.
        const std::size_t before = platform_busses().size();
        // A change in every case: flip the value in force.
        ASSERT_TRUE(manager->config_set(c.item, !manager->config_get(c.item)));
        // The letters build strings such as "TTTTF…" in row order. A mismatch then shows which row
        // differs.
        expected += c.rebuilds_buses ? "T" : "F";
        seen += platform_busses().size() > before ? "T" : "F";
    }
    EXPECT_EQ(seen, expected);
    // After all the rebuilds, only the newest platform bus is held.
    EXPECT_EQ(manager->state().hardware, TestManager::BusSet{platform_bus()});
}

TEST_F(DeviceManagerBringUpTest, TheApplicationsStartOrderListsEachDeviceOnce) {
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setDevices({hardware("rcv/1/pair", 0x4082, BusType::Ombrix)});
    };
    prepare_bus = [](ScriptedBus& bus) {
        bus.setDevices({hardware("usb/mouse", 0x1234), hardware("usb/rcv", receiver_pid())});
    };
    subscribe();
    // The folder is set before the switches, so the devices arrive after it is known.
    ASSERT_TRUE(manager->persistent_data_directory("/tmp/devio"));
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix, ConfigItem::Ble, ConfigItem::Blepp, ConfigItem::BleScan});
    // The paired device sits on the receiver's bus; its bus reference is set once the receiver exists.
    ASSERT_TRUE(eventually([&] { return !receivers().empty(); }));
    std::vector<std::string> paths;
    // The list is read again until it holds three entries, since the paired device arrives later
    // than the other two.
    ASSERT_TRUE(eventually([&] {
        paths.clear();
        for (const auto& device : manager->devices()) {
            paths.push_back(device->path());
        }
        return paths.size() >= 3;
    }));
    // The paths come back sorted, and each device appears once, even though several switch changes
    // rebuild the busses.
    EXPECT_EQ(paths, (std::vector<std::string>{"rcv/1/pair", "usb/mouse", "usb/rcv"}));
}

using DeviceManagerRegistrationTest = DeviceManagerFixture;

// The receiver stays pending while the Verrin device's framing throws. The devices after the
// receiver wait until it registers, and the device whose framing throws is dropped.
TEST_F(DeviceManagerRegistrationTest, DevicesOfANewBusAreHandledInOrderAfterTheBusIsRecorded) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    VerrinDevice record; // matches every Verrin++ device on USB, whose framing fails here
    ASSERT_TRUE(get_and_catch(manager->config_add_verrin_device(record)));
    manager->set_verrin_framer([](std::shared_ptr<IHardwareDevice>, const VerrinDevice&) -> std::shared_ptr<IHardwareDevice> {
        throw DevioExceptionFailure("framing failed", 0);
    });
    // Feature protocol 3 makes this device match the all-zero record, so it goes to the framer
    // that throws.
    auto verrin = hardware("usb/2", 0x2222);
    verrin->sim().setFeatureProtocol(3);
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setEnumeration(ScriptedBus::Enumeration::Pending);
    };
    prepare_bus = [&](ScriptedBus& bus) { bus.setDevices({hardware("usb/1", receiver_pid()), verrin, hardware("usb/3", 0x3333)}); };
    subscribe();
    auto listed = manager->devices_async();
    ASSERT_TRUE(eventually([&] { return !receivers().empty() && receivers()[0]->enumerations() == 1; }));
    const auto during = manager->state();
    // The platform bus is already registered while its first device is still being handled.
    EXPECT_EQ(during.registered.count(platform_bus()), 1u);
    // Only the receiver has been announced. "usb/3" waits behind it, in order.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+usb/1"}));
    // The platform bus gets its folder only once its devices have been handled.
    EXPECT_TRUE(platform_bus()->folders().empty());

    receivers()[0]->finishPending(true);
    const auto devices = listed.get();
    // The device whose framing failed is never announced, so the list holds the receiver and
    // "usb/3".
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+usb/1", "+usb/3"}));
    EXPECT_EQ(platform_bus()->folders(), (std::vector<std::string>{""}));
    EXPECT_EQ(devices.size(), 2u);
}

TEST_F(DeviceManagerRegistrationTest, ALaterFolderReachesEveryListedDeviceAndRegisteredBus) {
    testsupport::DevioTraceCapture capture;
    switches_on({ConfigItem::Usb});
    prepare_bus = [](ScriptedBus& bus) { bus.setDevices({hardware("usb/1", 0x1111), hardware("usb/2", 0x2222)}); };
    ASSERT_EQ(manager->devices().size(), 2u);
    // The folder is set after both devices are listed, so it must reach devices that already
    // exist.
    ASSERT_TRUE(manager->persistent_data_directory("/var/cache/devio"));
    const std::string traces = capture.text();
    // The traces show the directory with a trailing slash added, as "/var/cache/devio/" for
    // "/var/cache/devio".
    EXPECT_NE(traces.find("pid=0x1111 dir=/var/cache/devio/"), std::string::npos);
    EXPECT_NE(traces.find("pid=0x2222 dir=/var/cache/devio/"), std::string::npos);
    // The registered platform bus gets the folder a second time, after the empty one it got when
    // it registered.
    EXPECT_EQ(platform_bus()->folders(), (std::vector<std::string>{"", "/var/cache/devio/"}));
}

TEST_F(DeviceManagerRegistrationTest, AnEmptyListRegistersUnlessTheRecordHoldsAnError) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    prepare_bus = [](ScriptedBus& bus) {
        bus.setDevices({hardware("usb/clean", receiver_pid(0)), hardware("usb/stale", receiver_pid(1))});
    };
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        if (receiver.path() == "usb/stale") {
            // Only "usb/stale" holds an error in its devices record, so its list counts as failed
            // and "usb/clean" registers.
            receiver.setDevicesRecord(ErrorCode::OmbrixMaxRetryAttempts);
        }
    };
    manager->devices();
    ASSERT_EQ(receivers().size(), 2u);
    const auto state = manager->state();
    const std::shared_ptr<IHardwareBus> clean = receivers()[0];
    const std::shared_ptr<IHardwareBus> stale = receivers()[1];
    EXPECT_EQ(state.registered.count(clean), 1u);
    EXPECT_EQ(state.registered.count(stale), 0u);
    // The stale receiver goes to the retry set. The count is 1 and the timer starts at 2000.
    EXPECT_EQ(state.retry, (TestManager::BusSet{stale}));
    EXPECT_EQ(state.retry_count, 1);
    EXPECT_EQ(retry_timer()->starts(), (std::vector<int>{2000}));
    // No enumeration is in flight while the receiver waits for the timer.
    EXPECT_FALSE(receivers()[1]->enumerating().valid());
}

// Every enumeration fails, so each timer firing retries and fails again.
TEST_F(DeviceManagerRegistrationTest, AReceiverFailingEveryTimeBacksOffNineTimesThenGivesUp) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    UnreportedRecorder unreported;
    unreported.subscribe(manager, inline_delivery());
    prepare_bus = [](ScriptedBus& bus) { bus.setDevices({hardware("usb/rcv", receiver_pid())}); };
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setEnumeration(ScriptedBus::Enumeration::Failed);
    };
    manager->devices();
    const auto timer = retry_timer();
    // Each pass waits for the timer to start, fires it, and waits for the retried enumeration.
    // Nine passes make ten enumerations in total.
    for (std::size_t pass = 1; pass <= 9; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(eventually([&] { return timer->starts().size() == pass; }));
        ASSERT_TRUE(timer->fire());
        ASSERT_TRUE(eventually([&] { return receivers()[0]->enumerations() == static_cast<int>(pass) + 1; }));
    }
    // Two reports follow the last failure: one from the bus and one from the manager when it gives
    // up.
    ASSERT_TRUE(eventually([&] { return unreported.reports().size() == 2; }));
    // The first wait is 2000 and the second is 8000. Each later wait doubles, so the ninth is
    // 1024000.
    EXPECT_EQ(timer->starts(), (std::vector<int>{2000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 1024000}));
    const auto reports = unreported.reports();
    EXPECT_EQ(reports[0].context, "OmbrixBus");
    EXPECT_EQ(reports[1].context, "DeviceManager::add_bus_async retry failed all attempts");
    for (const auto& report : reports) {
        EXPECT_EQ(report.code, ErrorCode::OmbrixMaxRetryAttempts);
        EXPECT_EQ(report.text, "Ombrix device enumeration failed after max retry attempts");
        EXPECT_EQ(report.sys, 0u);
    }
    const auto state = manager->state();
    // After giving up, the retry set and count are cleared and the timer is stopped.
    EXPECT_TRUE(state.retry.empty());
    EXPECT_EQ(state.retry_count, 0);
    EXPECT_FALSE(timer->active());
}

// One row: whether each of the two retried receivers succeeds on the pass, the retry count
// afterwards, every timer start, and whether each stays in the retry set.
struct PassCase {
    bool first_succeeds;
    bool second_succeeds;
    int count_after;
    std::vector<int> starts_after;
    bool first_stays;
    bool second_stays;
};

TEST_F(DeviceManagerRegistrationTest, APassEndsWithTheOutcomeOfItsLastBus) {
    // Row 1: the first fails and the second succeeds, so the count goes to 0 and no new timer
    // starts, although the first stays in the set. Row 2: the first succeeds and the second fails,
    // so the count becomes 2 and the timer restarts at 8000.
    const PassCase cases[] = {
        {false, true, 0, {2000}, true, false},
        {true, false, 2, {2000, 8000}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_succeeds);
        auto local = TestManager::make();
        std::vector<std::shared_ptr<testsupport::FakeReceiver>> made;
        // The manager's own receiver maker is replaced, so that every receiver it makes is kept
        // here and fails its first enumeration.
        local->set_receiver_maker([&](std::shared_ptr<IDeviceManager> owner, std::shared_ptr<IHardwareDevice> hwdev, int slots,
                                      std::shared_ptr<Configuration>) -> std::shared_ptr<IDevice> {
            made.push_back(std::make_shared<testsupport::FakeReceiver>(owner, hwdev, slots));
            made.back()->setEnumeration(ScriptedBus::Enumeration::Failed);
            return made.back();
        });
        prepare_bus = [](ScriptedBus& bus) {
            bus.setDevices({hardware("usb/a", receiver_pid(0)), hardware("usb/b", receiver_pid(1))});
        };
        ASSERT_TRUE(local->config_set(ConfigItem::Usb, true));
        ASSERT_TRUE(local->config_set(ConfigItem::Ombrix, true));
        local->devices();
        ASSERT_EQ(made.size(), 2u);
        // The pass follows the set's order, which is by address.
        const auto in_order = local->state().retry;
        ASSERT_EQ(in_order.size(), 2u);
        auto first = std::dynamic_pointer_cast<testsupport::FakeReceiver>(*in_order.begin());
        auto second = std::dynamic_pointer_cast<testsupport::FakeReceiver>(*in_order.rbegin());
        // The outcomes are set in set order, which is by address. The row's "first" and "second"
        // therefore follow the pass's order, not the paths.
        first->setEnumeration(c.first_succeeds ? ScriptedBus::Enumeration::Done : ScriptedBus::Enumeration::Failed);
        second->setEnumeration(c.second_succeeds ? ScriptedBus::Enumeration::Done : ScriptedBus::Enumeration::Failed);
        const auto timer = local->retry_timer();
        ASSERT_TRUE(timer->fire());
        // The pass is over once the second receiver in set order has been enumerated again.
        ASSERT_TRUE(eventually([&] { return second->enumerations() == 2; }));
        // The pass's last step ends it.
        ASSERT_TRUE(eventually([&] { return local->state().retry_count == c.count_after; }));
        const auto state = local->state();
        EXPECT_EQ(timer->starts(), c.starts_after);
        EXPECT_EQ(state.retry.count(first), c.first_stays ? 1u : 0u);
        EXPECT_EQ(state.retry.count(second), c.second_stays ? 1u : 0u);
        made.clear();
    }
}

// After 4 firings the count is 5 and the timer has started five times, at 2000, 8000, 16000, 32000
// and 64000.
TEST_F(DeviceManagerRegistrationTest, AFailureDuringABackOffResetsTheCountButKeepsTheCountdown) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setEnumeration(ScriptedBus::Enumeration::Failed);
    };
    prepare_bus = [](ScriptedBus& bus) { bus.setDevices({hardware("usb/a", receiver_pid(0))}); };
    manager->devices();
    const auto timer = retry_timer();
    for (std::size_t pass = 1; pass <= 4; ++pass) {
        ASSERT_TRUE(timer->fire());
        ASSERT_TRUE(eventually([&] { return timer->starts().size() == pass + 1; }));
    }
    ASSERT_EQ(manager->state().retry_count, 5);
    // A second receiver fails while the timer counts down.
    platform_bus()->plug(hardware("usb/b", receiver_pid(1)));
    ASSERT_TRUE(eventually([&] { return manager->state().retry.size() == 2; }));
    // The new failure resets the count to 1, but the running countdown of 64000 is not restarted:
    // there are still five starts.
    EXPECT_EQ(manager->state().retry_count, 1);
    EXPECT_EQ(timer->starts().back(), 64000);
    EXPECT_EQ(timer->starts().size(), 5u);
    // The next firing starts the timer at 8000, the wait that follows a count of 1.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(eventually([&] { return timer->starts().size() == 6; }));
    EXPECT_EQ(timer->starts().back(), 8000);
}

// When busses are rebuilt, a receiver's paired devices are removed before the receiver. The
// receiver is removed before the platform bus's next device.
TEST_F(DeviceManagerRegistrationTest, RemovingThePlatformBusTakesAReceiversPairedDevicesBeforeTheNextDevice) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setEnumeration(ScriptedBus::Enumeration::Pending);
    };
    prepare_bus = [](ScriptedBus& bus) { bus.setDevices({hardware("a/rcv", receiver_pid()), hardware("b/mouse", 0x1234)}); };
    subscribe();
    ASSERT_TRUE(eventually([&] { return !receivers().empty() && receivers()[0]->enumerations() == 1; }));
    const auto receiver = receivers()[0];
    // The paired devices are given the receiver as their bus, so their removal follows the
    // receiver's.
    receiver->setDevices({hardware("a/rcv/1", 0x4001, BusType::Ombrix, receiver), hardware("a/rcv/2", 0x4002, BusType::Ombrix, receiver)});
    receiver->finishPending(true);
    // Four arrivals: the receiver, its two paired devices and the mouse.
    ASSERT_TRUE(eventually([&] { return recorder->count() == 4; })) << ::testing::PrintToString(recorder->events());
    // The bring-up ends first: a switch changed during it only queues a repeat, whose future is
    // ready at once, and the repeat would still be announcing devices as the test ends.
    ASSERT_TRUE(eventually([&] { return manager->state().connected; }));
    // The rebuild's new receiver stays pending: only the removals matter here.
    auto rebuilt = manager->config_set_async(ConfigItem::Ble, true);
    // The four arrivals plus four removals make eight events.
    ASSERT_TRUE(eventually([&] { return recorder->count() >= 8; }));
    ASSERT_TRUE(eventually([&] { return receivers().size() == 2 && receivers()[1]->enumerations() == 1; }));
    receivers()[1]->finishPending(true);
    EXPECT_TRUE(get_and_catch(std::move(rebuilt)));
    const auto events = recorder->events();
    // Only events 4 to 7 are compared, so the re-announcements that follow do not matter here.
    const std::vector<std::string> removals(events.begin() + 4, events.begin() + 8);
    EXPECT_EQ(removals, (std::vector<std::string>{"-a/rcv/1", "-a/rcv/2", "-a/rcv", "-b/mouse"}));
}

} // namespace device_manager_buses_test
} // namespace devio::test

namespace devio::test {
namespace device_manager_buses_test {

// Piece `value` of the two-piece device "phys/1".
std::shared_ptr<testsupport::SimulatedHardwareDevice> piece(int value) {
    // The path puts the piece under "phys/1", which is the common ancestor the pieces share.
    testsupport::SimConfig config;
    config.path = "phys/1/" + std::to_string(value);
    config.common_ancestor = "phys/1";
    config.this_piece = value;
    // Pieces 1 and 2 are both given this mask. The test below shows that the two together list as
    // one device at "phys/1".
    config.expected_piece_mask = 3;
    return testsupport::SimulatedHardwareDevice::create(
        std::make_shared<testsupport::SimulatedHidppDevice>(config));
}

TEST_F(DeviceManagerBringUpTest, ABusThatReportsPiecesListsEachPhysicalDeviceOnce) {
    switches_on({ConfigItem::Usb});
    prepare_bus = [&](ScriptedBus& bus) {
        bus.setReportsPieces(true);
        bus.setDevices({piece(1), piece(2)});
    };
    const auto listed = manager->devices();
    // The combiner merges both pieces into one entry at the ancestor path.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->path(), "phys/1");
}

// A single piece keeps the platform bus beneath the combiner as its bus; taking the combiner down
// still takes it away, and the new stack announces it again.
TEST_F(DeviceManagerBringUpTest, ARebuildRemovesAndAnnouncesAgainWhatTheCombinerPassedThrough) {
    // Two pieces go through the combiner as one device, and a plain device passes through it
    // alone.
    switches_on({ConfigItem::Usb});
    prepare_bus = [](ScriptedBus& bus) {
        bus.setReportsPieces(true);
        bus.setDevices({piece(1), piece(2), hardware("usb/single", 0x1234)});
    };
    subscribe();
    ASSERT_EQ(manager->devices().size(), 2u);
    // The combined device and the passed-through one are each announced once.
    ASSERT_EQ(recorder->events(), (std::vector<std::string>{"+phys/1", "+usb/single"}));

    // Turning on Ble rebuilds the stack. Both devices are removed, then announced again in the
    // same order.
    ASSERT_TRUE(manager->config_set(ConfigItem::Ble, true));
    settle();
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+phys/1", "+usb/single", "-phys/1",
                                                            "-usb/single", "+phys/1", "+usb/single"}));
}

} // namespace device_manager_buses_test
} // namespace devio::test
