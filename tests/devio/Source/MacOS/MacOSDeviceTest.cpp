// The HID device and bus over the in-memory HID layer: writes and their report ids, write errors,
// access recovery, time-outs, input filtering, listing and matching, sleep and wake.

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "devio/Source/Device.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/MacOS/HidWriteError.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "devio/Source/ReceiverTable.h"
#include "support/DevioTraceCapture.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeSystemPower.h"
#include "support/HidEventRecorder.h"
#include "support/InMemoryHidLayer.h"
#include "support/Pattern.h"
#include "support/ReceiverTestRows.h"
#include "MacOSDeviceFixture.h"

namespace {

using namespace devio;
using namespace platform::iokit;
using testsupport::eventually;
using testsupport::HidEventRecorder;
using testsupport::InMemoryHidLayer;

using MacOSDeviceTest = testsupport::MacOSDeviceFixture;
using testsupport::kPid;
using testsupport::kPing;

// classify_write_error maps each IOReturn to a code and a handling: transient results are
// spurious, access and open failures become NotConnected with exclusive-access handling, and the
// last two rows fall to unexpected WriteError.
TEST(HidWriteErrorTest, EachResultHasItsCodeAndHandling) {
    using H = HidWriteError::Handling;
    const struct {
        IOReturn result;
        ErrorCode code;
        H handling;
    } cases[] = {
        {kIOReturnNotReady, ErrorCode::SpuriousWriteError, H::Spurious},
        {kIOReturnAborted, ErrorCode::SpuriousWriteError, H::Spurious},
        {kIOReturnNotResponding, ErrorCode::SpuriousWriteError, H::Spurious},
        {kIOUSBPipeStalled, ErrorCode::SpuriousWriteError, H::Spurious},
        {kIOReturnError, ErrorCode::NotConnected, H::ExclusiveAccess},
        {kIOReturnExclusiveAccess, ErrorCode::NotConnected, H::ExclusiveAccess},
        {kIOReturnIOError, ErrorCode::NotConnected, H::ExclusiveAccess},
        {kIOReturnNotOpen, ErrorCode::NotConnected, H::ExclusiveAccess},
        {kIOReturnNotPermitted, ErrorCode::NotConnected, H::ExclusiveAccess},
        {kIOReturnErrnoBase + 19, ErrorCode::WriteError, H::Unexpected}, // ENODEV
        {0xE0001234, ErrorCode::WriteError, H::Unexpected},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.result);
        const auto error = classify_write_error(row.result);
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.handling, row.handling);
    }
}

// One row: usage pairs and transport set on the node, whether the version query answers Monterey,
// the length written, and the length and first byte the simulator must receive.
struct CollectionCase {
    const char* name;
    HidUsagePairs pairs;
    std::string transport;
    bool monterey;
    std::size_t reportSize;
    std::size_t sentSize; // 0: refused with Failure
    Byte sentFirst;
};

class MacOSDeviceCollectionTest : public MacOSDeviceTest, public ::testing::WithParamInterface<CollectionCase> {};

// The report is filled with 0x01 and byte 1 set to 0xFF, so the first byte sent shows the report
// id the device put in, or, when it is 0xFF, that the id byte was left out.
TEST_P(MacOSDeviceCollectionTest, ReportGoesOutInTheFirstCollectionItFits) {
    const auto& param = GetParam();
    // The query answers param.monterey for any version asked, so the row alone decides the
    // Monterey branch.
    set_operating_system_version_query([&](int, int, int) { return param.monterey; });
    manager->config()->set(ConfigItem::Bluetooth, true);
    auto properties = InMemoryHidLayer::hidpp_properties(kPid);
    properties[kIOHIDDeviceUsagePairsKey] = param.pairs;
    properties[kIOHIDTransportKey] = param.transport;
    const auto device = addDevice(properties);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    std::vector<Byte> report(param.reportSize, 0x01);
    report[1] = 0xFF;

    auto written = device->write(report, false);
    // A refused write must throw before anything reaches the simulator.
    if (param.sentSize == 0) {
        EXPECT_THROW(written.get(), DevioExceptionFailure);
        EXPECT_TRUE(sim->requests().empty());
        return;
    }
    written.get();
    ASSERT_EQ(sim->requests().size(), 1u);
    const auto sent = sim->requests().front();
    EXPECT_EQ(sent.size(), param.sentSize);
    EXPECT_EQ(sent.front(), param.sentFirst);
}

// With usages 1 and 2 a 7-byte report goes out as is with id 0x10, an 8-byte one is padded to 20
// with id 0x11, and 21 bytes fit nowhere. With usage 2 alone, 5 bytes go out as 20. A 0xFF43
// usage-4 collection wins at 64 bytes with id 0x12. Over Low Energy on Monterey the 20-byte report
// loses its id, leaving 19 bytes starting with 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Collections, MacOSDeviceCollectionTest,
    ::testing::Values(
        CollectionCase{"ShortFits", {{0xFF00, 1}, {0xFF00, 2}}, "USB", false, 7, 7, 0x10},
        CollectionCase{"EightBytesGoLong", {{0xFF00, 1}, {0xFF00, 2}}, "USB", false, 8, 20, 0x11},
        CollectionCase{"TooLongRefused", {{0xFF00, 1}, {0xFF00, 2}}, "USB", false, 21, 0, 0},
        CollectionCase{"OnlyLongPads", {{0xFF00, 2}}, "USB", false, 5, 20, 0x11},
        CollectionCase{"ModernPageWins", {{0xFF00, 2}, {0xFF43, 4}}, "USB", false, 5, 64, 0x12},
        CollectionCase{"LeOnMontereySkipsId", {{0xFF43, 2}}, "Bluetooth Low Energy", true, 20, 19, 0xFF},
        CollectionCase{"LeBeforeMontereyKeepsId", {{0xFF43, 2}}, "Bluetooth Low Energy", false, 20, 20, 0x11},
        CollectionCase{"UsbNeverSkipsId", {{0xFF43, 2}}, "USB", true, 20, 20, 0x11}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing before open and writing an empty report both throw Failure; the empty write leaves
// errcode at Failure, and nothing reaches the simulator.
TEST_F(MacOSDeviceTest, WriteRefusals) {
    const auto device = addDevice();
    ASSERT_TRUE(device);
    EXPECT_THROW(device->write(kPing, false).get(), DevioExceptionFailure) << "not open yet";
    ASSERT_TRUE(device->open());
    EXPECT_THROW(device->write({}, false).get(), DevioExceptionFailure);
    EXPECT_EQ(errcode, ErrorCode::Failure);
    EXPECT_TRUE(sim->requests().empty());
}

// On an exclusive-access result the ping throws NotConnected, denial and disconnection are
// announced in this order, denied() keeps the result, and the recovery timer starts at 3000 ms.
TEST_F(MacOSDeviceTest, ExclusiveAccessIsAnnouncedAndRecoveredByAPing) {
    const auto device = addDevice();
    ASSERT_TRUE(device && device->open());
    recorder->listen(device);
    layer.fail_set_report(node, kIOReturnExclusiveAccess);

    EXPECT_THROW(device->write(kPing, true).get(), DevioExceptionNotConnected);
    EXPECT_EQ(errcode_sys, kIOReturnExclusiveAccess);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{
                                      "onWrite 10 ff 00 1f 00 00 00 Success 0",
                                      "onAccessDenied",
                                      "onFastDisconnect",
                                      "onDisconnect",
                                      "onWrite  NotConnected E00002C5",
                                  }));
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(device->denied().first, static_cast<int>(kIOReturnExclusiveAccess));
    const auto timer = clock->timer(MacOSDevice::kRecoveryTimerId);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->starts(), std::vector<int>{3000});

    // Still held: no second announcement, the countdown keeps running.
    recorder->clear();
    EXPECT_THROW(device->write(kPing, true).get(), DevioExceptionNotConnected);
    EXPECT_EQ(recorder->count("onAccessDenied"), 0u);
    EXPECT_EQ(timer->starts(), std::vector<int>{3000});

    // The probe fails once more and the countdown starts again.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(eventually([&] { return timer->starts().size() == 2; }));

    // With set-report succeeding again, the next probe's ping goes through, access is restored and
    // the device reconnects, leaving the timer stopped.
    layer.fail_set_report(node, kIOReturnSuccess);
    recorder->clear();
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(eventually([&] { return recorder->count("onConnect") == 1; }));
    // The device's answer to the probe comes on the read thread, at any point among these.
    auto events = recorder->events();
    // Traffic reads are removed, as their place among the other events depends on thread timing.
    events.erase(std::remove_if(events.begin(), events.end(),
                                [](const std::string& event) { return event.rfind("onTrafficRead", 0) == 0; }),
                 events.end());
    EXPECT_EQ(events, (std::vector<std::string>{
                                      "onWrite 10 ff 00 1f 00 00 00 Success 0",
                                      "onAccessRestored",
                                      "onConnect",
                                  }));
    EXPECT_TRUE(device->connected());
    EXPECT_EQ(sim->requests().back(), kPing);
    EXPECT_FALSE(timer->active());
}

// Two equal errno-based results and one different: every write throws WriteError with errcode_sys
// set, but the manager gets one report per distinct value, in first-seen order, each with severity
// 3, category 2 and log file.
TEST_F(MacOSDeviceTest, UnexpectedWriteErrorsAreReportedOncePerValue) {
    const auto device = addDevice();
    ASSERT_TRUE(device && device->open());
    for (const IOReturn result : {kIOReturnErrnoBase + 19, kIOReturnErrnoBase + 19, kIOReturnErrnoBase + 5u}) {
        layer.fail_set_report(node, result);
        EXPECT_THROW(device->write(kPing, false).get(), DevioExceptionWriteError);
        EXPECT_EQ(errcode_sys, result);
    }
    const auto reports = manager->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "device pid 0xC0DE write error 0xE0000013");
    EXPECT_EQ(reports[1].text, "device pid 0xC0DE write error 0xE0000005");
    EXPECT_EQ(reports[0].severity, 3);
    EXPECT_EQ(reports[0].category, 2);
    EXPECT_TRUE(reports[0].logfile);
}

// A spurious result throws, yet the device stays connected and the manager gets no report.
TEST_F(MacOSDeviceTest, SpuriousWriteErrorChangesNothing) {
    const auto device = addDevice();
    ASSERT_TRUE(device && device->open());
    layer.fail_set_report(node, kIOReturnNotReady);
    EXPECT_THROW(device->write(kPing, false).get(), DevioExceptionSpuriousWriteError);
    EXPECT_TRUE(device->connected());
    EXPECT_TRUE(manager->reports().empty());
}

// Worked rows: a 4000 ms reply gives 6000 and a later 9000 changes nothing; 3000 gives 3000;
// INT_MAX/3*2+2 is 1431655766, which one and a half times would push to 2147483649, past INT_MAX,
// and gives INT_MAX.
TEST_F(MacOSDeviceTest, TimeoutIsStretchedOnceAndNeverPastIntMax) {
    const struct {
        std::vector<int> replies;
        int timeout;
    } cases[] = {
        {{4000}, 6000},
        {{4000, 9000}, 6000},
        {{3000}, 3000},
        {{INT_MAX}, INT_MAX},
        {{INT_MAX / 3 * 2 + 2}, INT_MAX},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.timeout);
        // A device with neither bus nor handle is enough: only its timing arithmetic is used.
        const auto device = MacOSDevice::create(nullptr, nullptr);
        for (const int ms : row.replies) {
            device->setActualResponseTimeMs(ms);
        }
        EXPECT_EQ(device->commandTimeoutInMs(), row.timeout);
    }
}

TEST_F(MacOSDeviceTest, ResponseTimeFromTheDeviceClockAndNeverNegative) {
    const auto device = addDevice();
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    // Response time runs on the fake device clock from storeCommandTime to the next input:
    // advancing 250 ms gives 250.
    device->storeCommandTime();
    clock->advance(std::chrono::milliseconds(250));
    sim->sendInput({0x11, 0xFF, 0x00, 0x00});
    ASSERT_TRUE(eventually([&] { return recorder->count("onRead") == 1; }));
    EXPECT_EQ(device->lastResponseTimeMs(), 250);
    clock->advance(std::chrono::milliseconds(10));
    // A command time later than the last answer would give a negative difference of 10 ms; the
    // result is 0 instead.
    device->storeCommandTime();
    EXPECT_EQ(device->lastResponseTimeMs(), 0);
}

// Of four reports only the 0x11 one reaches readers and traffic monitors, with its length 5 after
// the bytes in onRead; the keyboard report is traced by its id byte with dashes for the rest, and
// the mouse report not at all.
TEST_F(MacOSDeviceTest, InputFilteringAndTraceRedaction) {
    testsupport::DevioTraceCapture trace;
    const auto device = addDevice();
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    sim->sendInput({0x20, 0xFF, 0x01});             // not HID++: dropped
    sim->sendInput({0x01, 0x00, 0x04, 0x05});       // a keyboard: only its id is traced
    sim->sendInput({0x02, 0x00, 0x33, 0x44});       // a mouse: never traced
    sim->sendInput({0x11, 0xFF, 0x02, 0x10, 0x07}); // HID++
    ASSERT_TRUE(eventually([&] { return recorder->count("onRead") == 1; }));
    // Waits until all four reports were handled, not only the awaited one, before events and trace
    // are checked.
    sim->waitUntilIdle();
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"onTrafficRead 11 ff 02 10 07", "onRead 11 ff 02 10 07 5"}));
    const std::string text = trace.text();
    EXPECT_NE(text.find("[R]: 01 -- -- --"), std::string::npos);
    EXPECT_EQ(text.find("00 04 05"), std::string::npos);
    EXPECT_EQ(text.find("00 33 44"), std::string::npos);
    EXPECT_NE(text.find("[R]: 11 ff 02 10 07"), std::string::npos);
}

// A receiver's pass-key report carries the key a user types: its trace and the traffic monitor's
// copy show only its first four bytes, while the receiver bus reads it whole to decode the key.
TEST_F(MacOSDeviceTest, AReceiversPassKeyReportIsShownByItsFirstFourBytesAndReadWhole) {
    testsupport::DevioTraceCapture trace;
    // Installs the receiver test rows, so the pid of the first row makes the node a receiver.
    const ReceiverTable::TestRows rows(testsupport::receiverTestRows());
    const auto device =
        addDevice(InMemoryHidLayer::hidpp_properties(testsupport::receiverTestRows().front().pid));
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    // Bytes 4 to 6 stand for the typed key: they must appear in onRead, with length 8, but neither
    // in the traffic copy nor in the trace.
    sim->sendInput({0x11, 0xFF, 0x4D, 0x03, 0x91, 0x92, 0x93, 0x00});
    ASSERT_TRUE(eventually([&] { return recorder->count("onRead") == 1; }));
    sim->waitUntilIdle();
    EXPECT_EQ(recorder->events(),
              (std::vector<std::string>{"onTrafficRead 11 ff 4d 03", "onRead 11 ff 4d 03 91 92 93 00 8"}));
    const std::string text = trace.text();
    EXPECT_NE(text.find("[R]: 11 ff 4d 03"), std::string::npos);
    EXPECT_EQ(text.find("91 92 93"), std::string::npos);
}

// The engine marks the write of a sensitive request; the device's own traces of that write and of
// the answer to it then show the four header bytes and nothing after them.
TEST_F(MacOSDeviceTest, SensitiveRequestShowsOnlyItsHeaderInTheWriteAndAnswerTraces) {
    testsupport::DevioTraceCapture capture;
    const auto hardware = addDevice();
    ASSERT_TRUE(hardware);
    // A full device engine over the hardware device, so the request is marked Sensitive the way
    // the engine marks it.
    auto engine = Device::CreateDevice(manager, hardware, manager->config());
    engine->initDevice(manager);
    engine->set_feature_protocol(FeatureProtocol::Hpp20);

    // Root function 1 echoes parameter byte 2 (0xC9) in byte 6 of its answer.
    const std::vector<Byte> secret{0x10, 0xFF, 0x00, 0x10, 0xA7, 0xB8, 0xC9};
    const auto answer = get_and_catch(
        engine->send(secret, Cached::No, {}, IIDevice::MatchFunction(), 0, RequestOptions::Sensitive));
    ASSERT_EQ(errcode, ErrorCode::Success);
    ASSERT_GE(answer.size(), 7u);
    EXPECT_EQ(answer[6], 0xC9);
    engine->uninitDevice();
    engine.reset();

    // "-hid-  MacOSDevice::write 0xc0de [W]: 10 ff 00 1a" and the like: a direction and the bytes shown.
    const testsupport::Pattern hidLine(R"(.*-hid-\s.* 0x[0-9a-f]+ \[[WR]\]: [0-9a-f -]*)");
    constexpr std::string_view kShown = "]: "; // after the direction, before the bytes
    std::istringstream lines(capture.text());
    std::map<std::string, std::vector<std::string>> shown;
    for (std::string line; std::getline(lines, line);) {
        if (hidLine.matches(line)) {
            // Each matching line is split at its last "]: ": the character before is the direction
            // letter and the rest are the bytes shown, e.g. "... [W]: 10 ff 00 1a" files "10 ff 00
            // 1a" under W.
            const std::size_t mark = line.rfind(kShown);
            shown[line.substr(mark - 1, 1)].push_back(line.substr(mark + kShown.size()));
        }
    }
    // Exactly one write line and one read line, each with the four header bytes and only spaces
    // after them, so the parameter bytes 0xA7 0xB8 0xC9 appear in neither.
    for (const char* direction : {"W", "R"}) {
        SCOPED_TRACE(direction);
        ASSERT_EQ(shown[direction].size(), 1u) << "the request and its answer only";
        EXPECT_TRUE(testsupport::full_match(shown[direction].front(), "1[01] ff 00 1[0-9a-f] *"))
            << shown[direction].front();
    }
}

// The node exists before the bus starts, so both the listing and the matching callback see it; the
// bus must still announce one plug and list one device.
TEST_F(MacOSDeviceTest, ListingAndMatchingTheSameNodeGiveOnePlug) {
    layer.add_node("/usb/1-1", InMemoryHidLayer::hidpp_properties(kPid), sim);
    startBus();
    recorder->listen(std::static_pointer_cast<IHardwareBus>(bus)); // starts the bus: matching reports it
    EXPECT_EQ(bus->devices().size(), 1u);
    EXPECT_EQ(errcode, ErrorCode::Success);
    // Lets the matching job run, so a second plug would have been recorded by now.
    drainJobs();
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"onPlug C0DE"});
    EXPECT_EQ(bus->devices().size(), 1u);
}

// With the bus started before the node exists, arrival plugs it and removal unplugs it and empties
// the list.
TEST_F(MacOSDeviceTest, NodeRemovalUnplugsAndArrivalPlugs) {
    startBus();
    recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
    const auto added = layer.add_node("/usb/1-2", InMemoryHidLayer::hidpp_properties(0xC0DF), sim);
    ASSERT_TRUE(eventually([&] { return recorder->count("onPlug") == 1; }));
    layer.remove_node(added);
    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug") == 1; }));
    EXPECT_TRUE(bus->devices().empty());
}

// On will-sleep the bus allows sleep once; the wake after it reaches subscribers but allows
// nothing more.
TEST_F(MacOSDeviceTest, SleepAndWakeReachSubscribersAndSleepIsAllowedAfter) {
    startBus();
    recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
    power->fire(platform::power::ISystemPower::kSystemWillSleep);
    ASSERT_TRUE(eventually([&] { return power->allowed() == 1; }));
    power->fire(platform::power::ISystemPower::kSystemHasPoweredOn);
    ASSERT_TRUE(eventually([&] { return recorder->count("onPowerChange") == 2; }));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"onPowerChange sleep", "onPowerChange wake"}));
    EXPECT_EQ(power->allowed(), 1);
}

// With this fake the first power registration fails: the next devices() call tries it again, and
// once it has succeeded no further attempt is made.
TEST_F(MacOSDeviceTest, PowerRegistrationFailureIsRetriedAtTheNextStart) {
    power = std::make_shared<testsupport::FakeSystemPower>(1);
    startBus();
    bus->devices();
    EXPECT_EQ(power->attempts(), 1);
    bus->devices();
    EXPECT_EQ(power->attempts(), 2);
    bus->devices();
    EXPECT_EQ(power->attempts(), 2);
}

// A bus created and destroyed without use creates no HID manager and makes no power registration.
TEST_F(MacOSDeviceTest, BusDestroyedUnstartedTouchesNoHidManager) {
    startBus();
    bus.reset();
    EXPECT_EQ(layer.calls("IOHIDManagerCreate"), 0);
    EXPECT_EQ(power->attempts(), 0);
}

// Two threads lose and regain the handle concurrently; announced edges must alternate, starting
// with a fast disconnect, and the last must agree with connected_hw.
TEST_F(MacOSDeviceTest, TwoThreadsFlippingTheLinkAnnounceAlternatingEdges) {
    const auto device = addDevice();
    ASSERT_TRUE(device);
    recorder->listen(device);
    constexpr int kFlips = 200;
    std::thread losing([&] {
        for (int i = 0; i < kFlips; ++i) {
            device->invalidateHandle();
        }
    });
    std::thread regaining([&] {
        for (int i = 0; i < kFlips; ++i) {
            device->setHandle(node);
        }
    });
    losing.join();
    regaining.join();
    // A final check after both threads end settles the state, so the last edge can be compared
    // with it.
    device->checkConnection();

    std::string expected = "onFastDisconnect";
    for (const auto& event : recorder->events()) {
        if (event == "onDisconnect") {
            continue; // always right after its fast disconnect
        }
        ASSERT_EQ(event, expected);
        expected = expected == "onConnect" ? "onFastDisconnect" : "onConnect";
    }
    // No events means the handle was never seen lost, so the device counts as announced connected.
    const bool announced = recorder->events().empty() ? true : recorder->events().back() == "onConnect";
    EXPECT_EQ(announced, device->connected_hw());
}

// setHandle called over and over while input flows must not stop the reports: at least 20 must
// arrive.
TEST_F(MacOSDeviceTest, SetHandleWhileReportsFlowAndLastReferenceDroppedOnTheReadThread) {
    auto device = addDevice();
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    std::atomic<bool> stop{false};
    std::thread input([&] {
        while (!stop) {
            sim->sendInput({0x11, 0xFF, 0x00, 0x00});
            sim->waitUntilIdle();
        }
    });
    const bool flowed = eventually([&] {
        device->setHandle(node);
        return recorder->count("onRead") >= 20;
    });
    stop = true;
    input.join();
    ASSERT_TRUE(flowed);

    // A reader that lets the device go from its handler: the device ends on its own read thread.
    struct Dropper : Subscriber<IIHardwareDevice::Read> {
        std::shared_ptr<MacOSDevice> held;
        std::atomic<bool> dropped{false};
        void onRead(std::vector<Byte>, unsigned int, unsigned int) override {
            if (held) {
                held.reset();
                dropped = true;
            }
        }
    };
    device->close(); // no report is in flight to the recorder when it goes
    recorder.reset();
    auto dropper = std::make_shared<Dropper>();
    dropper->Subscriber<IIHardwareDevice::Read>::subscribe(device, HidEventRecorder::inline_executor());
    std::weak_ptr<MacOSDevice> weak = device;
    made.clear();
    // After made.clear(), moving the local reference here leaves the dropper and the bus list as
    // its only holders, and the bus goes next.
    dropper->held = std::move(device);
    bus.reset(); // the bus's list held it too
    // Handling this report drops the last reference, so the device is destroyed on its own read
    // thread.
    sim->sendInput({0x11, 0xFF, 0x00, 0x00});
    ASSERT_TRUE(eventually([&] { return dropper->dropped.load(); }));
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    // The last reference went before the device's destructor ran on that thread, and the thread
    // then closes the node: only once it has, does nothing of this test's remain in use.
    EXPECT_TRUE(eventually([&] { return !layer.held_open(node); }));
}

} // namespace
