// The HID bus and device on the hidraw layer, over a temporary sysfs tree with socket pairs in place
// of the nodes and the simulated device behind them.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <pthread.h>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeSystemPower.h"
#include "support/HidEventRecorder.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporaryHidrawLayer.h"
#include "support/TemporarySysfsTree.h"

namespace macos_bus_hidraw_test {

using namespace devio;
using testsupport::eventually;
using testsupport::TemporarySysfsTree;

constexpr unsigned kPid = 0xC52B;
constexpr unsigned kBluetoothPid = 0xB023;
const std::vector<Byte> kPing{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};

// The CPU time a thread used over a stretch of wall time, as a share of that stretch: near 0 for a
// thread asleep in poll(2), a good part of a core for one that spins.
double cpu_share_over(clockid_t thread_clock, std::chrono::milliseconds stretch) {
    const auto cpu_now = [thread_clock] {
        timespec now{};
        clock_gettime(thread_clock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto cpu_start = cpu_now();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(stretch); // the measuring window itself, not a wait for the thread
    const auto cpu = cpu_now() - cpu_start;
    const auto wall = std::chrono::steady_clock::now() - wall_start;
    return std::chrono::duration<double>(cpu) / std::chrono::duration<double>(wall);
}

// Remembers the CPU clock of the thread that delivers the device's input.
struct ReadThreadClock : Subscriber<IIHardwareDevice::Read> {
    std::atomic<bool> known{false};
    clockid_t clock{};
    void onRead(std::vector<Byte>, unsigned int, unsigned int) override {
        if (!known) {
            pthread_getcpuclockid(pthread_self(), &clock);
            known = true;
        }
    }
};

TemporarySysfsTree::Node hidppNode(int number, unsigned product = kPid) {
    TemporarySysfsTree::Node node;
    node.number = number;
    node.product = product;
    node.descriptor = TemporarySysfsTree::hidpp_descriptor();
    return node;
}

// A paired classic Bluetooth device's node.
TemporarySysfsTree::Node bluetoothNode(int number) {
    auto node = hidppNode(number, kBluetoothPid);
    node.bus = 5;
    node.uniq = "12:34:56:78:9a:bc";
    return node;
}

class MacOSBusHidrawTest : public ::testing::Test {
protected:
    MacOSBusHidrawTest() {
        std::signal(SIGPIPE, SIG_IGN);
        MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer);
    }
    ~MacOSBusHidrawTest() override {
        layer.release_manager_loops();
        for (const auto& device : made) {
            device->close();
        }
        made.clear();
        recorder.reset();
        bus.reset();
        // A bus job in flight may hold the manager: let it end, so the manager goes here.
        manager->queue().run_impl([] {}).get();
        manager.reset();
        MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
        testsupport::FakeDeviceClock::uninstall();
    }

    std::shared_ptr<MacOSBus> startBus() {
        bus = MacOSBus::create(manager, [] { return std::make_shared<testsupport::FakeSystemPower>(); });
        recorder->listen(std::static_pointer_cast<IHardwareBus>(bus));
        return bus;
    }

    // Node 3 with the simulator behind it, as listed by a started bus.
    std::shared_ptr<MacOSDevice> simulatedDevice() {
        tree.add(hidppNode(3));
        opener->attach(tree.dev_node(3), sim);
        startBus();
        return listed(kPid);
    }

    // The handle the bus's HID manager handed out for the node when it listed.
    std::weak_ptr<IOHIDDevice> nodeHandle(int number) {
        return layer.listed_handle("hidraw" + std::to_string(number));
    }

    // The paired Bluetooth device of node 3 (opened) and the USB receiver of node 4, listed by a bus
    // whose loop is held before its first pass, as a loaded machine may hold it.
    void listBothWithTheLoopHeld() {
        manager->config()->set(ConfigItem::Bluetooth, true);
        tree.add(bluetoothNode(3));
        tree.add(hidppNode(4));
        layer.hold_manager_loops();
        startBus();
        paired = listed(kBluetoothPid);
        usb = listed(kPid);
        ASSERT_TRUE(paired && usb);
        recorder->listen(paired);
        ASSERT_TRUE(paired->open());
        pairedHandle = nodeHandle(3);
        usbHandle = nodeHandle(4);
        ASSERT_FALSE(pairedHandle.expired() || usbHandle.expired());
    }

    // Lets go of the test's own references to a device, as the engine does once it is unplugged.
    void letGo(std::shared_ptr<MacOSDevice>& device) {
        made.erase(std::remove(made.begin(), made.end(), device), made.end());
        device.reset();
    }

    std::shared_ptr<MacOSDevice> listed(unsigned pid) {
        for (const auto& device : bus->devices()) {
            if (device->pid() == static_cast<int>(pid)) {
                made.push_back(std::dynamic_pointer_cast<MacOSDevice>(device));
                return made.back();
            }
        }
        return nullptr;
    }

    TemporarySysfsTree tree;
    std::shared_ptr<testsupport::SocketHidrawOpener> opener = std::make_shared<testsupport::SocketHidrawOpener>();
    testsupport::HoldableHidrawLayer layer{tree.sysfs_root(), tree.dev_root(), opener};
    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    std::shared_ptr<MacOSBus> bus;
    std::vector<std::shared_ptr<MacOSDevice>> made;
    std::unique_ptr<testsupport::HidEventRecorder> recorder = std::make_unique<testsupport::HidEventRecorder>();
    std::shared_ptr<MacOSDevice> paired;
    std::shared_ptr<MacOSDevice> usb;
    std::weak_ptr<IOHIDDevice> pairedHandle;
    std::weak_ptr<IOHIDDevice> usbHandle;
};

TEST_F(MacOSBusHidrawTest, NodeCreatedThenDeletedIsPluggedThenUnplugged) {
    startBus();
    tree.add(hidppNode(3));
    ASSERT_TRUE(eventually([&] { return recorder->count("onPlug C52B") == 1; }));
    tree.remove_dev_node(3);
    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug C52B") == 1; }));
}

TEST_F(MacOSBusHidrawTest, PlaceholderProductsAndReceiverChildrenAreSkipped) {
    tree.add(hidppNode(0, 0xFF00));
    tree.add(hidppNode(1, 0xFFFE));
    tree.add(hidppNode(2, 0xFEFF));
    tree.add(hidppNode(3, 0xFFFF));
    tree.add(hidppNode(4, 0xC52B));
    auto child = hidppNode(5, 0x4082);
    child.parent_node = 4;
    tree.add(child);
    startBus();
    std::vector<int> pids;
    for (const auto& device : bus->devices()) {
        pids.push_back(device->pid());
    }
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int>{0xC52B, 0xFEFF, 0xFFFF}));
}

TEST_F(MacOSBusHidrawTest, RequestAndAnswerOverTheSocketPair) {
    const auto device = simulatedDevice();
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    device->write(kPing, true).get();
    ASSERT_TRUE(eventually([&] { return recorder->count("onRead") == 1; }));
    ASSERT_EQ(sim->requests().size(), 1u);
    EXPECT_EQ(sim->requests().front().front(), 0x10);
}

TEST_F(MacOSBusHidrawTest, PeerHangingUpLeavesAnIdleReadThreadAndSoftWriteFailuresUntilTheNodeGoes) {
    const auto device = simulatedDevice();
    ASSERT_TRUE(device);
    recorder->listen(device);
    const auto reader = std::make_shared<ReadThreadClock>();
    reader->subscribe(device, testsupport::HidEventRecorder::inline_executor());
    device->write(kPing, true).get();
    ASSERT_TRUE(eventually([&] { return reader->known.load(); }));

    opener->close_peer(tree.dev_node(3));
    EXPECT_THROW(device->write(kPing, false).get(), DevioExceptionSpuriousWriteError);
    EXPECT_LT(cpu_share_over(reader->clock, std::chrono::milliseconds(500)), 0.05)
        << "the read thread spins on the hung-up descriptor";

    tree.remove_dev_node(3);
    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug C52B") == 1; }));
    reader->unsubscribe(device); // as the engine lets an unplugged device go: the read thread ends
    EXPECT_THROW(device->write(kPing, false).get(), DevioExceptionFailure) << "closed";
}

// A write is past its checks when its device closes and another node opens, most likely on the
// descriptor number just freed: the write must fail rather than reach that node.
TEST_F(MacOSBusHidrawTest, AWriteOvertakenByItsCloseNeverReachesTheNodeThatReusesTheDescriptor) {
    const auto other = std::make_shared<testsupport::SimulatedHidppDevice>();
    tree.add(hidppNode(3));
    tree.add(hidppNode(4, 0xC534));
    opener->attach(tree.dev_node(3), sim);
    opener->attach(tree.dev_node(4), other);
    startBus();
    const auto writing = listed(kPid);
    const auto reopened = listed(0xC534);
    ASSERT_TRUE(writing && reopened);
    ASSERT_TRUE(writing->open());

    // The written report's event comes inside write(), on the writing thread, before the transfer.
    struct CloseInsideWrite : Subscriber<IIHardwareDevice::Write> {
        std::function<void()> during;
        void onWrite(std::vector<Byte>, ErrorCode code, unsigned int) override {
            if (code == ErrorCode::Success && during) {
                std::exchange(during, nullptr)();
            }
        }
    };
    const auto overtaking = std::make_shared<CloseInsideWrite>();
    overtaking->during = [&] {
        writing->close();
        ASSERT_TRUE(reopened->open());
    };
    overtaking->subscribe(writing, testsupport::HidEventRecorder::inline_executor());

    EXPECT_THROW(writing->write(kPing, false).get(), DevioExceptionNotConnected);
    EXPECT_EQ(errcode_sys, platform::iokit::kIOReturnNotOpen);
    other->waitUntilIdle();
    EXPECT_TRUE(other->requests().empty());
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(MacOSBusHidrawTest, NoClassFolderIsAnEmptyListAndAnUnreadableRootFails) {
    std::filesystem::remove_all(tree.sysfs_root());
    startBus();
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Success);

    // A root that cannot be read as a folder (a file there fails for every user, root too).
    { std::ofstream(tree.sysfs_root()) << "not a folder"; }
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(errcode, ErrorCode::Failure);
}

TEST_F(MacOSBusHidrawTest, AccessDeniedAtOpenIsRestoredByTheAttributeChangeBeforeTheRetry) {
    tree.add(hidppNode(3));
    opener->attach(tree.dev_node(3), sim);
    opener->fail_open(tree.dev_node(3), EACCES);
    // The bus's first report of the node comes once access is known denied: reported before, it
    // would try the node again from the device's queue, and that attempt, come late, could open the
    // node after the access was set without restoring anything until the next retry.
    layer.hold_manager_loops();
    startBus();
    const auto device = listed(kPid);
    ASSERT_TRUE(device);
    recorder->listen(device);
    ASSERT_TRUE(device->open());
    EXPECT_EQ(device->denied().second, static_cast<int>(platform::iokit::kIOReturnNotPermitted));
    EXPECT_THROW(device->write({0x10, 0xFF, 0x00, 0x1F}, false).get(), DevioExceptionNotConnected);
    EXPECT_EQ(recorder->count("onAccessDenied"), 1u);
    const auto recovery = clock->timer(MacOSDevice::kRecoveryTimerId);
    ASSERT_TRUE(recovery);
    ASSERT_EQ(recovery->starts().size(), 1u);
    layer.release_manager_loops();
    // Its attempt, while access is still denied, sets the period again.
    ASSERT_TRUE(eventually([&] { return recovery->starts().size() == 2; }));

    opener->fail_open(tree.dev_node(3), 0);
    tree.touch_dev_node(3);
    ASSERT_TRUE(eventually([&] { return recorder->count("onAccessRestored") == 1; }));
    ASSERT_TRUE(eventually([&] { return recorder->count("onConnect") == 1; }));
    // The recovery ran on its 3 s period, never expired here, and ended with the restoration.
    const auto starts = recovery->starts();
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_TRUE(std::all_of(starts.begin(), starts.end(), [](int ms) { return ms == 3000; }));
    EXPECT_FALSE(recovery->active());
    EXPECT_TRUE(device->connected());
}

TEST_F(MacOSBusHidrawTest, DeletedBluetoothNodeKeepsItsDeviceAndReopensWhenItReturns) {
    manager->config()->set(ConfigItem::Bluetooth, true);
    tree.add(bluetoothNode(3));
    startBus();
    const auto device = listed(kBluetoothPid);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->getBTAddress(), "12-34-56-78-9a-bc");
    recorder->listen(device);
    ASSERT_TRUE(device->open());

    tree.remove_dev_node(3);
    ASSERT_TRUE(eventually([&] { return recorder->count("onDisconnect") == 1; }));
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(recorder->count("onUnplug"), 0u);
    EXPECT_EQ(bus->devices().size(), 1u);

    tree.add_dev_node(3); // the link is back: the same address under a new node
    ASSERT_TRUE(eventually([&] { return recorder->count("onConnect") == 1; }));
    EXPECT_EQ(recorder->count("onPlug"), 1u) << "only the first arrival";
    EXPECT_TRUE(device->open());
}

// The HID manager knows every node it handed out, whether or not its loop has run: the nodes the bus
// listed and that went before the loop's first pass are reported gone once it runs.
TEST_F(MacOSBusHidrawTest, NodesListedAndGoneBeforeTheFirstScanAreReportedGoneAndTheirHandlesLetGo) {
    ASSERT_NO_FATAL_FAILURE(listBothWithTheLoopHeld());
    tree.remove_dev_node(3);
    tree.remove_dev_node(4);
    layer.release_manager_loops();

    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug C52B") == 1; }));
    ASSERT_TRUE(eventually([&] { return recorder->count("onDisconnect") == 1; }));
    EXPECT_FALSE(paired->connected());
    EXPECT_EQ(recorder->count("onUnplug B023"), 0u) << "a paired device stays listed";
    const auto left = bus->devices();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), paired);
    EXPECT_TRUE(eventually([&] { return pairedHandle.expired(); })) << "the paired device keeps the gone node";
    letGo(usb);
    EXPECT_TRUE(eventually([&] { return usbHandle.expired(); })) << "the gone node outlives its device";
}

// Gone and back before the loop's first pass: each device ends on its new node, the old one let go.
TEST_F(MacOSBusHidrawTest, NodesGoneAndBackBeforeTheFirstScanEndOnTheirNewNodes) {
    ASSERT_NO_FATAL_FAILURE(listBothWithTheLoopHeld());
    tree.remove_dev_node(3);
    tree.remove_dev_node(4);
    tree.add_dev_node(3);
    tree.add_dev_node(4);
    layer.release_manager_loops();

    ASSERT_TRUE(eventually([&] { return recorder->count("onConnect") == 1; }));
    ASSERT_TRUE(eventually([&] { return recorder->count("onPlug C52B") == 2; }));
    EXPECT_EQ(recorder->count("onDisconnect"), 1u);
    EXPECT_EQ(recorder->count("onUnplug C52B"), 1u);
    EXPECT_EQ(recorder->count("onPlug B023"), 1u) << "only the first arrival";
    EXPECT_TRUE(paired->connected());
    const auto now = bus->devices();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(std::count(now.begin(), now.end(), paired), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), usb), 0) << "the unplugged device is listed still";
    EXPECT_TRUE(eventually([&] { return pairedHandle.expired(); }));
    letGo(usb);
    EXPECT_TRUE(eventually([&] { return usbHandle.expired(); }));
}

// Another part of the program enumerating the same nodes, as the older engine's HID enumeration does:
// a HID manager of the same layer, on a loop the test pumps.
struct OtherManager {
    static void onMatch(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        static_cast<OtherManager*>(context)->matched.push_back(std::move(device));
    }
    static void onRemoval(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        static_cast<OtherManager*>(context)->gone.push_back(std::move(device));
    }
    bool pumpUntil(const std::function<bool()>& condition) {
        return eventually(condition, [this] { loop->run_once(std::chrono::milliseconds(0)); });
    }

    CFRunLoopRef loop = std::make_shared<platform::RunLoop>();
    std::vector<IOHIDDeviceRef> matched;
    std::vector<IOHIDDeviceRef> gone;
};

// The receiver is plugged again; the other manager sees it first, and the bus lists before its own
// loop has: the bus announces the new instance once and ends with no device once the node has gone.
TEST_F(MacOSBusHidrawTest, AReplacementSeenFirstByAnotherManagerLeavesOneDevicePerInstance) {
    tree.add(hidppNode(3));
    OtherManager other;
    const auto otherManager = layer.IOHIDManagerCreate(nullptr, kIOHIDOptionsTypeNone);
    layer.IOHIDManagerRegisterDeviceMatchingCallback(otherManager, &OtherManager::onMatch, &other);
    layer.IOHIDManagerRegisterDeviceRemovalCallback(otherManager, &OtherManager::onRemoval, &other);
    layer.IOHIDManagerScheduleWithRunLoop(otherManager, other.loop, kCFRunLoopDefaultMode);
    ASSERT_TRUE(other.pumpUntil([&] { return other.matched.size() == 1; }));
    layer.hold_manager_loops();
    ASSERT_TRUE(startBus() && listed(kPid));

    tree.remove(3);
    tree.add(hidppNode(3));
    ASSERT_TRUE(other.pumpUntil([&] { return other.gone.size() == 1 && other.matched.size() == 2; }));
    EXPECT_EQ(bus->devices().size(), 2u) << "the bus has not seen the first go yet";
    EXPECT_EQ(recorder->count("onPlug C52B"), 2u);
    layer.release_manager_loops();
    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug C52B") == 1; }));
    EXPECT_EQ(bus->devices().size(), 1u);

    tree.remove(3);
    ASSERT_TRUE(eventually([&] { return recorder->count("onUnplug C52B") == 2; }));
    EXPECT_TRUE(bus->devices().empty());
    EXPECT_EQ(recorder->count("onPlug C52B"), 2u) << "the new instance is announced once";
    ASSERT_TRUE(other.pumpUntil([&] { return other.gone.size() == 2; }));
    EXPECT_EQ(other.gone, other.matched);
    layer.IOHIDManagerClose(otherManager, kIOHIDOptionsTypeNone);
}

// A device plugged while the bus lists, its listing held between its reading of the folder and its look
// at the names, is reported meanwhile by another manager of the layer; then udev sets the node's access.
// The bus announces the device once and keeps it, and the other manager keeps its own.
TEST_F(MacOSBusHidrawTest, ADevicePluggedWhileTheBusListsStaysWithEveryManager) {
    tree.add(hidppNode(4, 0xC534));
    OtherManager other;
    const auto otherManager = layer.IOHIDManagerCreate(nullptr, kIOHIDOptionsTypeNone);
    layer.IOHIDManagerRegisterDeviceMatchingCallback(otherManager, &OtherManager::onMatch, &other);
    layer.IOHIDManagerRegisterDeviceRemovalCallback(otherManager, &OtherManager::onRemoval, &other);
    layer.IOHIDManagerScheduleWithRunLoop(otherManager, other.loop, kCFRunLoopDefaultMode);
    ASSERT_TRUE(other.pumpUntil([&] { return other.matched.size() == 1; })); // its first scan is done
    startBus();

    layer.hold_next_listing(); // the bus's: its listing below, or its loop's first scan
    auto listing = std::async(std::launch::async, [&] { return bus->devices(); });
    ASSERT_TRUE(layer.listing_held());
    opener->attach(tree.dev_node(3), sim);
    tree.add(hidppNode(3));
    ASSERT_TRUE(other.pumpUntil([&] { return other.matched.size() == 2; }));
    const IOHIDDeviceRef otherHandle = other.matched.back();
    layer.release_listing();
    ASSERT_EQ(listing.wait_for(testsupport::kEventBound), std::future_status::ready);
    listing.get();
    ASSERT_TRUE(eventually([&] { return recorder->count("onPlug C52B") == 1; }));

    tree.touch_dev_node(3);
    const auto reportedAgain = [&] { return std::count(other.matched.begin(), other.matched.end(), otherHandle) == 2; };
    ASSERT_TRUE(other.pumpUntil([&] { return reportedAgain() || !other.gone.empty(); }));
    EXPECT_TRUE(other.gone.empty()) << "the device is still there";
    const auto device = listed(kPid);
    ASSERT_TRUE(device);
    recorder->listen(device, true);
    device->write(kPing, true).get();
    ASSERT_TRUE(eventually([&] { return recorder->count("onRead") == 1; }));
    EXPECT_EQ(recorder->count("onPlug C52B"), 1u);
    EXPECT_EQ(recorder->count("onUnplug C52B"), 0u);
    layer.IOHIDManagerClose(otherManager, kIOHIDOptionsTypeNone);
}

// The only reader leaves from inside a report's handler, which closes the device on its read thread,
// and a new reader comes at once: the old thread's end closes only what it opened.
TEST_F(MacOSBusHidrawTest, ANewReaderRightAfterACloseFromAReportsHandlerWritesAndReads) {
    const auto device = simulatedDevice();
    ASSERT_TRUE(device);
    struct Reads : Subscriber<IIHardwareDevice::Read> {
        std::atomic<int> count{0};
        std::function<void()> first;
        void onRead(std::vector<Byte>, unsigned int, unsigned int) override {
            if (first) {
                std::exchange(first, nullptr)();
            }
            ++count;
        }
    };
    const auto leaving = std::make_shared<Reads>();
    const auto coming = std::make_shared<Reads>();
    leaving->first = [&] {
        leaving->unsubscribe(device);
        coming->subscribe(device, testsupport::HidEventRecorder::inline_executor());
    };
    leaving->subscribe(device, testsupport::HidEventRecorder::inline_executor());
    device->write(kPing, true).get();
    ASSERT_TRUE(eventually([&] { return layer.device_closes() == 1; })) << "the old read thread has ended";

    EXPECT_NO_THROW(device->write(kPing, true).get());
    EXPECT_TRUE(eventually([&] { return coming->count.load() >= 1; }));
    EXPECT_EQ(leaving->count.load(), 1);
    coming->unsubscribe(device);
}

} // namespace macos_bus_hidraw_test
