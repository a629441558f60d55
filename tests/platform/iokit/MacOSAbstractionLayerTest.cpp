/*
 * Tests that MacOSAbstractionLayer forwards calls to whatever implementation was installed with
 * SetAbstractionLayerImpl, and goes back to MacOSAbstractionLayerImpl::g_macOSImpl once that is
 * cleared. The fixture clears the replacement in TearDown, so a fake declared inside a test body
 * is never reached after it is destroyed. An in-memory HID layer stands in for the system: tests
 * add and remove nodes on it, count the calls it receives, and have input delivered through a run
 * loop they pump themselves. Further tests check that set-report calls from two threads do not
 * overlap, and that a running CFRunLoopRun does not keep other calls waiting.
 */
#include "platform/iokit/MacOSAbstractionLayer.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/Eventually.h"
#include "support/InMemoryHidLayer.h"

namespace devio {
namespace macos_abstraction_layer_test {

using testsupport::InMemoryHidLayer;
using testsupport::SimulatedHidppDevice;

// Counts set-report calls in flight at once; each one waits until a second could have started.
class OverlapCountingLayer : public InMemoryHidLayer {
public:
    // Raises in_flight on entry and records the highest value seen, then waits up to 200 ms for a
    // second call to start. If the wrapper serializes calls, the first call waits alone until the
    // timeout, the second then starts and returns at once, and max_in_flight stays 1. If the calls
    // overlap, it reaches 2.
    IOReturn IOHIDDeviceSetReport(const IOHIDDeviceRef&, IOHIDReportType, CFIndex, const std::uint8_t*,
                                  CFIndex) override {
        const int now = ++in_flight;
        max_in_flight = std::max(max_in_flight.load(), now);
        ++started;
        testsupport::eventually([&] { return started >= 2; }, std::chrono::milliseconds(200));
        --in_flight;
        return kIOReturnSuccess;
    }
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};
    std::atomic<int> started{0};
};

class MacOSAbstractionLayerTest : public ::testing::Test {
protected:
    // The fakes are locals of each test body and are already destroyed by now, so the static
    // pointer must not keep pointing at them.
    void TearDown() override { MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr); }
    // Calls go through this instance, but the replacement is installed statically, so they reach
    // whichever implementation is current.
    MacOSAbstractionLayer wrapped;
};

TEST_F(MacOSAbstractionLayerTest, CallsReachTheReplacementUntilItIsTakenAway) {
    InMemoryHidLayer fake;
    MacOSAbstractionLayer::SetAbstractionLayerImpl(&fake);
    const auto manager = wrapped.IOHIDManagerCreate(nullptr, 0);
    wrapped.IOHIDManagerCopyDevices(manager);
    // The node is added after the manager copied its devices, and the property read still reaches
    // the fake.
    const auto device = fake.add_node("usb/1", InMemoryHidLayer::hidpp_properties(0xC52B),
                                      std::make_shared<SimulatedHidppDevice>());
    EXPECT_EQ(std::get<long>(wrapped.IOHIDDeviceGetProperty(device, kIOHIDProductIDKey)), 0xC52B);
    EXPECT_EQ(fake.calls("IOHIDManagerCreate"), 1);
    EXPECT_EQ(fake.calls("IOHIDManagerCopyDevices"), 1);
    EXPECT_EQ(fake.calls("IOHIDDeviceGetProperty"), 1);

    // Passing nullptr restores the built-in implementation rather than leaving none installed.
    MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
    EXPECT_EQ(MacOSAbstractionLayer::impl(), &MacOSAbstractionLayerImpl::g_macOSImpl);
}

TEST_F(MacOSAbstractionLayerTest, SetReportsFromTwoThreadsRunOneAfterTheOther) {
    OverlapCountingLayer fake;
    MacOSAbstractionLayer::SetAbstractionLayerImpl(&fake);
    // Only the first byte is set explicitly; the other six are zero-initialized.
    const std::uint8_t report[7] = {0x10};
    // The second set-report runs on another thread so the two calls can overlap if the wrapper
    // does not serialize them.
    auto other = std::async(std::launch::async, [&] {
        wrapped.IOHIDDeviceSetReport(nullptr, kIOHIDReportTypeOutput, 0x10, report, 7);
    });
    wrapped.IOHIDDeviceSetReport(nullptr, kIOHIDReportTypeOutput, 0x10, report, 7);
    other.get();
    EXPECT_EQ(fake.max_in_flight.load(), 1);
}

TEST_F(MacOSAbstractionLayerTest, ARunningLoopDoesNotHoldTheCallLock) {
    InMemoryHidLayer fake;
    MacOSAbstractionLayer::SetAbstractionLayerImpl(&fake);
    std::promise<CFRunLoopRef> loop;
    // If CFRunLoopRun held the wrapper's call lock for the whole run, the property read below
    // would block and the stop would never be sent.
    std::thread runner([&] {
        loop.set_value(wrapped.CFRunLoopGetCurrent());
        wrapped.CFRunLoopRun();
    });
    const auto running = loop.get_future().get();
    const auto device = fake.add_node("usb/1", InMemoryHidLayer::hidpp_properties(0xC52B),
                                      std::make_shared<SimulatedHidppDevice>());
    EXPECT_EQ(std::get<std::string>(wrapped.IOHIDDeviceGetProperty(device, kIOHIDTransportKey)), "USB");
    // Stopping through the wrapper while the runner is inside CFRunLoopRun also needs the lock to
    // be free.
    wrapped.CFRunLoopStop(running);
    runner.join();
}

TEST_F(MacOSAbstractionLayerTest, TheInMemoryLayerReportsNodesAndDeliversInputOnTheScheduledLoop) {
    InMemoryHidLayer fake;
    MacOSAbstractionLayer::SetAbstractionLayerImpl(&fake);
    auto sim = std::make_shared<SimulatedHidppDevice>();
    const auto present = fake.add_node("usb/1", InMemoryHidLayer::hidpp_properties(0xC52B), sim);
    // A platform::RunLoop is passed where the API takes a run loop. The test pumps it itself with
    // run_once rather than running it on a thread.
    const auto loop = std::make_shared<platform::RunLoop>();
    struct Seen {
        std::vector<std::string> nodes;
        std::vector<std::vector<std::uint8_t>> reports;
    } seen;
    const auto manager = wrapped.IOHIDManagerCreate(nullptr, 0);
    // The matching callback adds one entry per node: one for the node present before scheduling
    // and one for the node added after it, hence the wait for two entries below.
    wrapped.IOHIDManagerRegisterDeviceMatchingCallback(
        manager,
        [](void* context, IOReturn, void*, IOHIDDeviceRef) {
            static_cast<Seen*>(context)->nodes.push_back("+");
        },
        &seen);
    wrapped.IOHIDManagerScheduleWithRunLoop(manager, loop, kCFRunLoopDefaultMode);
    fake.add_node("usb/2", InMemoryHidLayer::hidpp_properties(0xC534),
                  std::make_shared<SimulatedHidppDevice>());

    // This buffer is handed over with the input-report callback; the four-byte report sent below
    // fits in it.
    std::uint8_t buffer[20] = {};
    ASSERT_EQ(wrapped.IOHIDDeviceOpen(present, 0), kIOReturnSuccess);
    wrapped.IOHIDDeviceScheduleWithRunLoop(present, loop, kCFRunLoopDefaultMode);
    wrapped.IOHIDDeviceRegisterInputReportCallback(
        present, buffer, sizeof buffer,
        [](void* context, IOReturn, void*, IOHIDReportType, std::uint32_t, std::uint8_t* report,
           CFIndex length) { static_cast<Seen*>(context)->reports.emplace_back(report, report + length); },
        &seen);
    // The simulated input only reaches the callback when the loop the device is scheduled on is
    // pumped.
    sim->sendInput({0x11, 0xFF, 0x05, 0x00});
    // Pumps the loop for 5 ms at a time until both matches and the one report have been seen, or
    // until eventually gives up.
    ASSERT_TRUE(testsupport::eventually([&] { return seen.nodes.size() == 2 && seen.reports.size() == 1; },
                                        [&] { loop->run_once(std::chrono::milliseconds(5)); }));
    EXPECT_EQ(seen.reports[0], (std::vector<std::uint8_t>{0x11, 0xFF, 0x05, 0x00}));
}

// A device that restarts leaves and comes back as a new node while others stay: each node keeps its
// own service, so its registry path is its own.
TEST_F(MacOSAbstractionLayerTest, ANodeAddedAfterARemovalKeepsItsOwnRegistryPath) {
    // This test talks to the fake directly with no replacement installed, so TearDown's reset has
    // nothing to undo here.
    InMemoryHidLayer fake;
    const auto leaving = fake.add_node("usb/leaving", InMemoryHidLayer::hidpp_properties(0xC52B),
                                       std::make_shared<SimulatedHidppDevice>());
    const auto staying = fake.add_node("usb/staying", InMemoryHidLayer::hidpp_properties(0xC534),
                                       std::make_shared<SimulatedHidppDevice>());
    fake.remove_node(leaving);
    const auto back = fake.add_node("usb/back", InMemoryHidLayer::hidpp_properties(0xC52B),
                                    std::make_shared<SimulatedHidppDevice>());
    const auto pathOf = [&](const IOHIDDeviceRef& node) {
        // Sized by kIORegistryPathSize and zero-filled, so the string ends even if the call writes
        // nothing into it.
        char path[platform::iokit::kIORegistryPathSize] = {};
        EXPECT_EQ(fake.IORegistryEntryGetPath(fake.IOHIDDeviceGetService(node), platform::iokit::kIOServicePlane,
                                              path),
                  KERN_SUCCESS);
        return std::string(path);
    };
    EXPECT_EQ(pathOf(back), "usb/back");
    EXPECT_EQ(pathOf(staying), "usb/staying");
    // Removes the remaining nodes so the fake ends the test with none.
    fake.remove_node(staying);
    fake.remove_node(back);
}

} // namespace macos_abstraction_layer_test
} // namespace devio
