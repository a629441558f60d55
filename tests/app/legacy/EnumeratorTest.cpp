/*
 * Tests the legacy engine's device enumeration through its public ML_ calls, against the simulated
 * HID layer that LegacySurroundings sets up. Each test in the Enumeration fixture adds simulated
 * receivers or bootloaders to world.layer and starts the engine with initialize(). It then reads
 * back what the EventRecorder collected from the engine's callback. Once the engine has started,
 * arrivals and removals are only handled when the test pumps the current thread's run loop with
 * pumpUntil, so every change to world.layer is followed by such a pump. Some tests also set the
 * update state on the enumerator singleton directly, the way the update worker would.
 */
#include "app/legacy/Enumerator.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFU.h"
#include "app/legacy/HidDevice.h"
#include "app/legacy/MLApi.h"

namespace enumerator_test {

using namespace legacy;
using legacytest::EventRecorder;
using Event = EventRecorder::Event;
using testsupport::LegacyReceiverAnswers;
using testsupport::SimConfig;
using testsupport::SimFault;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;

// The first handle the engine gives out in these tests. The next device takes kSecondHandle, one
// higher, even across an ML_Deinitialize and restart, as StartsAgainAfterDeinitialize checks.
constexpr ML_HANDLE kFirstHandle = static_cast<ML_HANDLE>(std::int64_t{-16777215});
constexpr ML_HANDLE kSecondHandle = static_cast<ML_HANDLE>(std::int64_t{-16777214});
// Used as the product id of the bootloader node in addBootloader, and as a receiver row that must
// not be taken for a receiver.
constexpr long kBootloaderPid = 0xFFB0;

// Tests reach into the singleton to set the update state (pendingModelId, the pending handle,
// dfuDeviceHandle) and to hold devices with GetDevice/ReleaseDevice.
CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

class Enumeration : public testing::Test {
protected:
    // This runs even when an ASSERT ends the test early, so a failed test leaves no engine
    // running. The destructor body runs before the members are destroyed, so the engine stops
    // while its recorder and the simulated layer still exist.
    ~Enumeration() override { ML_Deinitialize(); }

    // A failing ASSERT here only returns from this helper, not from the test, so later checks in
    // the test fail as well.
    void initialize() { ASSERT_EQ(ML_SUCCESS, ML_Initialize(EventRecorder::Callback, &recorder)); }
    // Runs this thread's loop, where arrivals and removals are handled, until the condition holds.
    template <typename Condition>
    bool pumpUntil(Condition&& condition) {
        // run_once with a zero timeout handles only what is already queued and does not block.
        // eventually repeats it until the condition holds, and pumpUntil returns false if it never
        // does.
        const auto loop = devio::MacOSAbstractionLayer().CFRunLoopGetCurrent();
        return testsupport::eventually(condition, [&] { loop->run_once(std::chrono::milliseconds(0)); });
    }
    std::vector<Event> events(ML_EVENTTYPE type) const { return recorder.events(type); }
    // The simulated device is handed back through sim, so the caller keeps it and can hook
    // onLeave. The returned node is what the caller later removes from world.layer.
    devio::IOHIDDeviceRef addBootloader(std::shared_ptr<SimulatedHidppDevice>& sim) {
        SimConfig config;
        config.personality = testsupport::SimPersonality::Bootloader;
        sim = std::make_shared<SimulatedHidppDevice>(config);
        sim->bootloader()->setVersionTexts("BOT.12_B0034");
        auto properties = testsupport::InMemoryHidLayer::hidpp_properties(kBootloaderPid);
        // A single usage pair on page 0xFFB0 with 32-byte input and output reports; the receivers'
        // HID++ page is not used here.
        properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
        properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = 32L;
        properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = 32L;
        return world.layer.add_node("sim://legacy/bootloader", std::move(properties), sim);
    }

    legacytest::LegacySurroundings world;
    EventRecorder recorder;
};

// Each row is a receiver node with its product id and the usage pairs of its collections, in the
// order they are announced. arrivals says whether the row should become a device, and name gives
// its expected ML_DEVICEINFO name.
TEST_F(Enumeration, ReceiverStartsOnceItsCollectionsAreComplete) {
    struct Row {
        const char* what;
        long pid;
        platform::iokit::HidUsagePairs pairs;
        std::size_t arrivals;
        std::string name;
    };
    const Row rows[] = {
        {"short then long", 0xFF49, {{0xFF00, 1}, {0xFF00, 2}}, 1, "Ombrix receiver [0]"},
        {"long then short", 0xFF4A, {{0xFF00, 2}, {0xFF00, 1}}, 1, "Ombrix receiver [1]"},
        {"short only of a two-collection row", 0xFF4B, {{0xFF00, 1}}, 0, ""},
        {"mask 1, then its long collection", 0xFF40, {{0xFF00, 1}, {0xFF00, 2}}, 1, "Cindral receiver [0]"},
        {"mask 11 at its second collection", 0xFF48, {{0xFF00, 1}, {0xFF00, 2}}, 1, "Velqa receiver [0]"},
        {"mask 11 with one collection", 0xFF47, {{0xFF00, 2}}, 0, ""},
        {"unlisted product", 0xFF30, {{0xFF00, 1}, {0xFF00, 2}}, 0, ""},
        {"bootloader product on the HID++ page", kBootloaderPid, {{0xFF00, 1}, {0xFF00, 2}}, 0, ""},
    };
    std::vector<std::shared_ptr<SimulatedHidppDevice>> sims;
    for (const auto& row : rows) {
        // One simulated receiver per row, added in row order, which is also the order the expected
        // names follow.
        sims.push_back(SimulatedReceiver::legacy());
        world.addReceiver(sims.back(), row.pid, row.pairs);
    }
    // This node has the HID++ properties of a listed product but another vendor id. It must give
    // no arrival, since the expected list holds only row names.
    auto otherVendor = testsupport::InMemoryHidLayer::hidpp_properties(0xFF49);
    otherVendor[platform::iokit::kIOHIDVendorIDKey] = 0x1234L;
    world.layer.add_node("sim://other", otherVendor, SimulatedReceiver::legacy());

    initialize();
    // Collections the loop announces again find their devices made.
    pumpUntil([] { return true; });
    // These are arrivals from both ML_Initialize and the pump. Receiver arrivals carry parameter
    // 0.
    const auto arrivals = events(ML_EVENT_DEVICE_ARRIVAL);
    std::vector<std::string> names;
    for (const auto& arrival : arrivals) {
        ML_DEVICEINFO info;
        ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(arrival.handle, &info));
        EXPECT_EQ(0u, arrival.parameter);
        names.emplace_back(info.Name);
    }
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        if (row.arrivals == 1) {
            expected.push_back(row.name);
        }
    }
    EXPECT_EQ(expected, names);
    // The first arrival takes the first handle. ENUMERATION_COMPLETE comes last, after every
    // arrival, with handle and parameter 0.
    ASSERT_FALSE(arrivals.empty());
    EXPECT_EQ(kFirstHandle, arrivals.front().handle);
    const auto all = recorder.events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ((Event{ML_EVENT_ENUMERATION_COMPLETE, 0, 0}), all.back());
}

// Checks the record of a legacy receiver and the calls made on its handle. A second ML_Initialize
// is refused and does not replace the first callback, and ML_GetNativeHandle gives back the node
// that was added.
TEST_F(Enumeration, ReceiverRecordAndTheCallsOnIt) {
    const auto sim = SimulatedReceiver::legacy();
    const auto node = world.addReceiver(sim);
    initialize();
    ASSERT_EQ(1u, events(ML_EVENT_DEVICE_ARRIVAL).size());
    ML_DEVICEINFO info;
    ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(kFirstHandle, &info));
    EXPECT_EQ(0u, info.DevType);
    EXPECT_EQ(4u, info.RadioType);
    EXPECT_EQ(0x046DFF49u, info.ModelID);
    EXPECT_EQ(0x1201, info.VersionNumber);
    EXPECT_STREQ("RQR_012_009_00030", info.FW);

    EventRecorder second;
    // The second recorder is only checked at the end, to show it never received anything.
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_Initialize(EventRecorder::Callback, &second));
    devio::IOHIDDeviceRef native;
    EXPECT_EQ(ML_SUCCESS, ML_GetNativeHandle(kFirstHandle, &native));
    EXPECT_EQ(node, native);
    std::uint16_t paired = 9;
    EXPECT_EQ(ML_SUCCESS, ML_GetNumPairedDevices(kFirstHandle, &paired));
    EXPECT_EQ(0, paired);
    EXPECT_EQ(ML_INVALID_PARAM, ML_OpenReceiver(kFirstHandle, 255));
    // With no image path and a fifth argument of 0, ForceDFU is not supported. The path limit lies
    // between 511 and 512 characters, and it applies to both path arguments.
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_ForceDFU(kFirstHandle, 1, 0, nullptr, 0, nullptr));
    const std::string longest(511, 'p');
    const std::string tooLong(512, 'p');
    EXPECT_EQ(ML_INVALID_PARAM, ML_ForceDFU(kFirstHandle, 1, 0, tooLong.c_str(), 0, nullptr));
    EXPECT_EQ(ML_INVALID_PARAM, ML_ForceDFU(kFirstHandle, 1, 0, "image.hex", 0, tooLong.c_str()));
    EXPECT_NE(ML_INVALID_PARAM, ML_ForceDFU(kFirstHandle, 1, 0, longest.c_str(), 0, longest.c_str()));
    // With a fifth argument of 1, a null path passes the parameter checks.
    EXPECT_NE(ML_INVALID_PARAM, ML_ForceDFU(kFirstHandle, 1, 0, nullptr, 1, nullptr)) << "a crash image needs no path";
    EXPECT_EQ(ML_SUCCESS, ML_ScanActivity(0));
    // The updates started above end (their images cannot be read) before the engine stops.
    EXPECT_TRUE(testsupport::eventually([] { return !legacy::Singleton<legacy::CDFU>::Instance().Busy(); }));

    // ML_Deinitialize is called here so the removal check below sees its effect; the fixture's
    // destructor calls it again afterwards.
    ML_Deinitialize();
    EXPECT_TRUE(events(ML_EVENT_DEVICE_REMOVAL).empty()) << "the callback stops first: shut-down is not told";
    EXPECT_TRUE(second.events().empty()) << "the first callback was kept";
}

// After ML_Deinitialize the old handle gives ML_DEVICE_ERROR. A restart enumerates again, and the
// recorder keeps both runs, so it holds two arrivals and two completions, the second arrival under
// the next handle.
TEST_F(Enumeration, StartsAgainAfterDeinitialize) {
    world.addReceiver(SimulatedReceiver::legacy());
    initialize();
    ML_Deinitialize();
    ML_DEVICEINFO info;
    EXPECT_EQ(ML_DEVICE_ERROR, ML_GetDeviceInfo(kFirstHandle, &info));
    initialize();
    const auto arrivals = events(ML_EVENT_DEVICE_ARRIVAL);
    ASSERT_EQ(2u, arrivals.size());
    EXPECT_EQ(kSecondHandle, arrivals.back().handle) << "handles are never reused";
    EXPECT_EQ(2u, events(ML_EVENT_ENUMERATION_COMPLETE).size());
}

// The receiver reports 3 paired devices but announces only 2, so the first enumeration waits 30000
// ms on the simulated clock for the rest. ML_Initialize blocks in that wait, so it runs on its own
// thread. The test waits until the clock shows the wait, checks that no completion came yet, and
// then expires the wait.
TEST_F(Enumeration, UnannouncedDevicesHoldTheFirstEnumerationForThirtySeconds) {
    LegacyReceiverAnswers answers;
    answers.paired = 3;
    answers.announced = 2;
    world.addReceiver(SimulatedReceiver::legacy(answers));
    auto running = std::async(std::launch::async, [this] { return ML_Initialize(EventRecorder::Callback, &recorder); });
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto waits = world.clock->waits("event");
        return std::find(waits.begin(), waits.end(), 30000) != waits.end();
    }));
    EXPECT_TRUE(events(ML_EVENT_ENUMERATION_COMPLETE).empty());
    ASSERT_TRUE(world.clock->expireRunningWait());
    // Once the wait has expired, the start must end within the event bound and succeed, and only
    // then is completion announced, once.
    ASSERT_EQ(std::future_status::ready, running.wait_for(testsupport::kEventBound));
    EXPECT_EQ(ML_SUCCESS, running.get());
    EXPECT_EQ(1u, events(ML_EVENT_ENUMERATION_COMPLETE).size());
    // Stopped on the thread whose loop hosts the enumeration.
    std::async(std::launch::async, [] { ML_Deinitialize(); }).get();
}

// An abort set before the start lets the first enumeration complete without the 30000 ms wait.
// ML_AbortEnumeration(0) clears the abort, so the next start waits again, and an abort made during
// that wait ends it.
TEST_F(Enumeration, AbortEndsTheFirstEnumerationWaitUntilCleared) {
    LegacyReceiverAnswers answers;
    answers.paired = 3;
    answers.announced = 2;
    world.addReceiver(SimulatedReceiver::legacy(answers));
    EXPECT_EQ(ML_SUCCESS, ML_AbortEnumeration(1)); // before the start counts
    initialize();
    EXPECT_EQ(1u, events(ML_EVENT_ENUMERATION_COMPLETE).size());
    ML_Deinitialize();

    EXPECT_EQ(ML_SUCCESS, ML_AbortEnumeration(0));
    auto running = std::async(std::launch::async, [this] { return ML_Initialize(EventRecorder::Callback, &recorder); });
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto waits = world.clock->waits("event");
        // Exactly one 30000 ms wait shows the restarted enumeration is waiting, and that the first
        // run did not wait.
        return std::count(waits.begin(), waits.end(), 30000) == 1;
    })) << "cleared, the wait is back";
    EXPECT_EQ(ML_SUCCESS, ML_AbortEnumeration(1)); // during the wait
    ASSERT_EQ(std::future_status::ready, running.wait_for(testsupport::kEventBound));
    EXPECT_EQ(2u, events(ML_EVENT_ENUMERATION_COMPLETE).size());
    std::async(std::launch::async, [] { ML_Deinitialize(); }).get();
}

// While a handle is pending, that receiver's removal is not announced, but the other receiver's
// is. The pending device still leaves the map. The held-back removal makes ClearPendingHandle
// return true once; after that PendingHandle is 0 and a second clear returns false.
TEST_F(Enumeration, RemovalOfTheReceiverUnderUpdateIsHeldBackAndRecorded) {
    const auto first = world.addReceiver(SimulatedReceiver::legacy());
    const auto second = world.addReceiver(SimulatedReceiver::legacy(), 0xFF4A);
    initialize();
    ASSERT_EQ(2u, events(ML_EVENT_DEVICE_ARRIVAL).size());
    enumerator().SetPendingHandle(kFirstHandle);
    world.layer.remove_node(first);
    world.layer.remove_node(second);
    ASSERT_TRUE(pumpUntil([&] { return !events(ML_EVENT_DEVICE_REMOVAL).empty(); }));
    EXPECT_EQ((std::vector<Event>{{ML_EVENT_DEVICE_REMOVAL, kSecondHandle, 0}}), events(ML_EVENT_DEVICE_REMOVAL));
    ML_DEVICEINFO info;
    EXPECT_EQ(ML_DEVICE_ERROR, ML_GetDeviceInfo(kFirstHandle, &info)) << "gone from the map all the same";
    EXPECT_TRUE(enumerator().ClearPendingHandle());
    EXPECT_EQ(0u, enumerator().PendingHandle());
    EXPECT_FALSE(enumerator().ClearPendingHandle());
}

// Runs once with no update pending (pendingModelId 0) and once with one pending. In both cases a
// bootloader arrives as DevType 4 with no native handle. Only during an update does the enumerator
// store its handle in dfuDeviceHandle and raise DFU_DEVICE_ARRIVED, so CheckOnEvents with a zero
// wait returns 0. Otherwise it returns kTimedOut.
TEST_F(Enumeration, BootloaderArrivalWakesTheWorkerOnlyDuringAnUpdate) {
    initialize();
    for (const std::uint64_t modelId : {std::uint64_t{0}, std::uint64_t{0x046DFF49}}) {
        SCOPED_TRACE(modelId);
        enumerator().pendingModelId = modelId;
        // Each pass starts with no DFU device recorded, so the second pass cannot pass on the
        // first one's value.
        enumerator().dfuDeviceHandle = 0;
        std::shared_ptr<SimulatedHidppDevice> sim;
        const auto node = addBootloader(sim);
        ASSERT_TRUE(pumpUntil([&] { return !events(ML_EVENT_DEVICE_ARRIVAL).empty(); }));
        const ML_HANDLE handle = events(ML_EVENT_DEVICE_ARRIVAL).back().handle;
        ML_DEVICEINFO info;
        ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(handle, &info));
        EXPECT_EQ(4u, info.DevType);
        EXPECT_STREQ("BL_012_034", info.BLFW);
        EXPECT_STREQ("UNK_000_000_00000", info.FW);
        EXPECT_EQ(0x046DFFB0u, info.ModelID);
        devio::IOHIDDeviceRef native;
        EXPECT_EQ(ML_INVALID_HANDLE, ML_GetNativeHandle(handle, &native));
        const bool updating = modelId != 0;
        EXPECT_EQ(updating ? handle : 0, enumerator().dfuDeviceHandle.load());
        EXPECT_EQ(updating ? 0u : CDFU::kTimedOut,
                  Singleton<CDFU>::Instance().CheckOnEvents(0, {DFUWE_DFU_DEVICE_ARRIVED}));
        world.layer.remove_node(node);
        ASSERT_TRUE(pumpUntil([&] { return !events(ML_EVENT_DEVICE_REMOVAL).empty(); }));
        // A bootloader's removal carries 4, its DevType, as its parameter.
        EXPECT_EQ((Event{ML_EVENT_DEVICE_REMOVAL, handle, 4}), events(ML_EVENT_DEVICE_REMOVAL).back());
        // Cleared so that the next pass's empty() and back() checks see only its own events.
        recorder.clear();
    }
}

// A node whose open fails with exclusive access gives no arrival, yet the enumeration still
// completes, once.
TEST_F(Enumeration, ReceiverThatCannotBeOpenedNeverArrives) {
    const auto node = world.addReceiver(SimulatedReceiver::legacy());
    world.layer.fail_open(node, platform::iokit::kIOReturnExclusiveAccess);
    initialize();
    EXPECT_TRUE(events(ML_EVENT_DEVICE_ARRIVAL).empty());
    EXPECT_EQ(1u, events(ML_EVENT_ENUMERATION_COMPLETE).size());
}

// The holder thread blocks in ML_GetNumPairedDevices on a silenced receiver. Removing the node
// while that device is held must still finish: a removal event arrives, and the holder returns
// ML_DEVICE_ERROR within the event bound.
TEST_F(Enumeration, RemovalWaitsForAHolderWithoutDeadlock) {
    const auto sim = SimulatedReceiver::legacy();
    const auto node = world.addReceiver(sim);
    initialize();
    sim->injectFromNowOn(SimFault::silence());
    // The receiver's own scan asked for the same register at its start: the holder's request is the next.
    const auto connectionReads = SimulatedHidppDevice::registerAccess(0x81, 0x02);
    const std::size_t asked = sim->requestCount(connectionReads);
    auto holder = std::async(std::launch::async, [] {
        std::uint16_t paired = 0;
        return ML_GetNumPairedDevices(kFirstHandle, &paired);
    });
    // One request more than before shows the holder's request has been sent, so it is now waiting
    // for an answer.
    ASSERT_TRUE(sim->waitForRequests(asked + 1, connectionReads));
    world.layer.remove_node(node);
    ASSERT_TRUE(pumpUntil([&] { return !events(ML_EVENT_DEVICE_REMOVAL).empty(); }));
    ASSERT_EQ(std::future_status::ready, holder.wait_for(testsupport::kEventBound));
    EXPECT_EQ(ML_DEVICE_ERROR, holder.get()) << "the transport's stop ended the wait";
}

using namespace legacy;

// Follows a receiver through an update. The update state is set, the bootloader entry register is
// written through a held device, and the receiver is swapped for a bootloader, whose arrival
// becomes dfuDeviceHandle while the receiver's removal is held back. A commit command makes the
// bootloader leave. The receiver then comes back under a new handle with major version 0x13.
TEST_F(Enumeration, ReceiverLeavesForItsBootloaderAndComesBackWithItsNewVersion) {
    std::atomic<bool> entered{false};
    LegacyReceiverAnswers answers;
    answers.on_bootloader_entry = [&entered] { entered = true; };
    const auto receiverSim = SimulatedReceiver::legacy(answers);
    const auto receiverNode = world.addReceiver(receiverSim);
    initialize();
    const ML_HANDLE receiver = events(ML_EVENT_DEVICE_ARRIVAL).at(0).handle;

    // What the update worker does before it switches the receiver.
    enumerator().pendingModelId = 0x046DFF49;
    enumerator().SetPendingHandle(receiver);
    // GetDevice holds the device until ReleaseDevice. Every GetDevice in this test is paired with
    // a release before the node it belongs to is removed.
    CDevice* held = enumerator().GetDevice(receiver);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(ML_SUCCESS, held->SetRegister(kBootloaderEntryRegister, 3, kBootloaderEntryCode.data(), nullptr));
    enumerator().ReleaseDevice(held);
    ASSERT_TRUE(entered);

    std::shared_ptr<SimulatedHidppDevice> bootloaderSim;
    world.layer.remove_node(receiverNode);
    const auto bootloaderNode = addBootloader(bootloaderSim);
    std::atomic<bool> left{false};
    bootloaderSim->onLeave([&left] { left = true; });
    ASSERT_TRUE(pumpUntil([&] { return events(ML_EVENT_DEVICE_ARRIVAL).size() == 2; }));
    const ML_HANDLE bootloader = events(ML_EVENT_DEVICE_ARRIVAL).back().handle;
    ML_DEVICEINFO info;
    ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(bootloader, &info));
    EXPECT_EQ(4u, info.DevType);
    EXPECT_STREQ("BL_012_034", info.BLFW);
    EXPECT_EQ(bootloader, enumerator().dfuDeviceHandle.load());
    EXPECT_TRUE(events(ML_EVENT_DEVICE_REMOVAL).empty()) << "the receiver's removal is held back";

    // The commit: the image's first byte alone, at address 0.
    auto* device = dynamic_cast<CHidDevice*>(enumerator().GetDevice(bootloader));
    ASSERT_NE(nullptr, device);
    std::uint8_t commit[HidDFUCommand::kSize] = {kBootloaderWrite, 0x00, 0x00, 0x01, 0x5A};
    std::uint8_t echo[HidDFUCommand::kSize] = {};
    // The echo buffer is the size of a command, and the call waits up to 500 ms for the
    // bootloader's answer.
    EXPECT_TRUE(device->SendCommand(commit, sizeof echo, echo, 500));
    enumerator().ReleaseDevice(device);
    EXPECT_EQ(kBootloaderWrite, echo[0]);
    ASSERT_TRUE(left);

    LegacyReceiverAnswers updated;
    updated.major = 0x13;
    world.layer.remove_node(bootloaderNode);
    world.addReceiver(SimulatedReceiver::legacy(updated));
    ASSERT_TRUE(pumpUntil([&] {
        return events(ML_EVENT_DEVICE_ARRIVAL).size() == 3 && !events(ML_EVENT_DEVICE_REMOVAL).empty();
    }));
    const ML_HANDLE returned = events(ML_EVENT_DEVICE_ARRIVAL).back().handle;
    EXPECT_NE(receiver, returned);
    ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(returned, &info));
    EXPECT_STREQ("RQR_013_009_00030", info.FW);
    // The only removal announced is the bootloader's, with parameter 4; the receiver's removal was
    // held back.
    EXPECT_EQ((std::vector<Event>{{ML_EVENT_DEVICE_REMOVAL, bootloader, 4}}), events(ML_EVENT_DEVICE_REMOVAL));
    EXPECT_TRUE(enumerator().ClearPendingHandle()) << "the held-back removal was recorded";
}

} // namespace enumerator_test
