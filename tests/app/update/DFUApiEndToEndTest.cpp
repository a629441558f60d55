// Updates end to end through the update API, with the catalogue's images, on the simulated device:
// behind the simulated receiver and on USB, and the update's end when the device is unplugged or
// falls silent at each step. Each case runs in a process of its own.

#include "app/update/DFUApi.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "app/update/FirmwareCatalogue.h"
#include "app/update/cDevioDevice.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "support/EmbeddedCatalogue.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedHidppDevice.h"
#include "support/SimulatedReceiver.h"
#include "tests/app/update/DfuEventRecorder.h"
#include "tests/app/update/ScriptedMLEngine.h"
#include "tests/devio/Source/Logging/LogLines.h"

namespace dfu_api_end_to_end_test {

namespace layout = firmware_image;
using testsupport::eventually;
using testsupport::InMemoryHidLayer;
using Bytes = std::vector<char>;

constexpr std::uint32_t kDevicePid = 0xFF63; // a catalogue row with a soft device
constexpr int kReceiverPid = 0xFF02;         // a six-slot receiver the device library serves
constexpr int kReceiverSlots = 6;
constexpr int kSlot = 0;
constexpr std::uint32_t kUnitId = 0x5EED1234;
// Generous: a whole image crosses the simulated links under the sanitizers.
constexpr std::chrono::milliseconds kLongBound{60000};
const std::string kUsbPath = "/usb/1-2";
const std::string kReceiverPath = "/usb/1-3";

const std::string kArrival = "event 0 0";
const std::string kRemoval = "event 1 0";
const std::string kSucceeded = "event 7 1";
const std::string kFailed = "event 7 2";

enum class Link { Usb, Receiver };

// How often a device's removal was held back for the update call that holds the device.
std::size_t removalsHeldBack() {
    std::size_t count = 0;
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        count +=
            line.text.find("removed during a request; handled when it ends.") != std::string::npos ? 1 : 0;
    }
    return count;
}

// One simulated device on the in-memory HID stack, on USB (a restart leaves the bus and comes back as
// a new arrival) or paired to the simulated receiver (it keeps its object; the receiver announces
// its restarts as the link going down and up).
class UpdateEndToEndTest : public ::testing::Test {
public:
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        IMLEngine::replace(engine);
    }
    void TearDown() override {
        if (sim) {
            sim->setRestartHook([](bool) {});
            sim->waitUntilIdle();
        }
        // A request the library has in flight as it shuts down (on a connection event the test did
        // not wait for) may lose its answer with the closing receiver: it ends by its timeouts and
        // retries, here at once.
        clock->expireAtOnce("command");
        clock->expireAtOnce("back-off");
        EXPECT_EQ(DFU_Deinitialize(true), DFU_STATUS_OK);
        IMLEngine::replace(nullptr);
        std::lock_guard lock(nodeMutex);
        if (node) {
            layer.remove_node(node);
        }
    }

    void plug(Link link, testsupport::SimDfuSettings settings) {
        row = testsupport::catalogueDeviceRow(kDevicePid);
        main = testsupport::embeddedFirmware<char>(row.mainFwPath);
        soft = testsupport::embeddedFirmware<char>(row.softDeviceFwPath);
        ASSERT_GE(main.size(), 2 * layout::kHeaderSize);
        ASSERT_EQ(soft.size(), main.size());
        if (link == Link::Usb) {
            testsupport::SimConfig config;
            config.pid = static_cast<int>(kDevicePid);
            config.path = kUsbPath;
            sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
            equip(settings);
            node = layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(kDevicePid), sim);
            sim->setRestartHook([this](bool) { replug(); });
        } else {
            receiver = std::make_shared<testsupport::SimulatedReceiver>(
                testsupport::SimReceiverConfig{kReceiverPid, kReceiverPath, kReceiverSlots});
            sim = receiver->place(kSlot, static_cast<int>(kDevicePid));
            equip(settings);
            const std::shared_ptr<testsupport::SimulatedHidppDevice> wire(receiver, &receiver->wire());
            node = layer.add_node(kReceiverPath, InMemoryHidLayer::hidpp_properties(kReceiverPid), wire);
        }
        ASSERT_EQ(DFU_InitializeDevio(), DFU_STATUS_OK);
        ASSERT_EQ(DFU_Initialize(&updatetest::DfuEventRecorder::onEvent, &updatetest::DfuEventRecorder::onError,
                                 &recorder),
                  DFU_STATUS_OK);
        ASSERT_TRUE(waitFor(kArrival));
    }
    void equip(testsupport::SimDfuSettings settings) {
        testsupport::SimFirmware firmware;
        firmware.entities = {{0, "MPM", 0x1400, 0x0001, true}, {5, "SFT", 0x0000, 0x0010, false}};
        firmware.unit_id = kUnitId;
        sim->setFirmware(firmware);
        settings.image_size = main.size();
        settings.version_from_image = true;
        sim->enableDfu(settings);
    }
    void unplug() {
        std::lock_guard lock(nodeMutex);
        layer.remove_node(node);
        node = {};
    }
    // On the simulator's read thread, after the restart's link events.
    void replug() {
        std::lock_guard lock(nodeMutex);
        layer.remove_node(node);
        node = layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(kDevicePid), sim);
    }
    // The receiver announces the slot's restart once the simulator made it.
    void relinkAfterRestart(std::size_t restarts) {
        ASSERT_TRUE(sim->waitFor([restarts](const auto& counts) { return counts.restarts == restarts; }));
        receiver->link(kSlot, false);
        receiver->link(kSlot, true);
    }

    bool waitFor(const std::string& event, std::size_t times = 1) {
        if (eventually([&] { return recorder.count(event) >= times; }, kLongBound)) {
            return true;
        }
        ADD_FAILURE() << "waiting for " << event << ", seen: " << recorder.describe();
        return false;
    }
    // The handle of the latest arrival.
    DFU_DEVICE arrived() const {
        const auto events = recorder.events();
        const auto handles = recorder.handles();
        for (std::size_t i = events.size(); i-- > 0;) {
            if (events[i] == kArrival) {
                return handles[i];
            }
        }
        return {};
    }
    DFU_STATUS update(const DFU_DEVICE& device) {
        return DFU_UpdateDeviceFW(device, main.data(), static_cast<int>(main.size()), soft.data(),
                                  static_cast<int>(soft.size()), row.softDeviceFw.major, row.softDeviceFw.minor,
                                  row.softDeviceFw.build, false, false);
    }
    // The switch of the plugged 0x00C1 device into its bootloader for the main image, on a thread of
    // its own, the switch's answer held.
    std::future<DFU_STATUS> switchWithItsAnswerHeld() {
        const auto control = sim->featureIndex(0x00C1);
        EXPECT_TRUE(control);
        sim->injectNext(testsupport::SimFault::hold(), 1, [index = control.value_or(0)](const testsupport::Report& request) {
            return request.at(2) == index;
        });
        const DFU_DEVICE application = arrived();
        return std::async(std::launch::async, [this, application] {
            return DFU_UpdateDeviceFW(application, main.data(), static_cast<int>(main.size()), nullptr, 0, 0, 0, 0,
                                      false, false);
        });
    }
    std::vector<std::string> statuses() const { return recorder.statuses(); }
    std::vector<int> progress() const { return recorder.progress(); }
    std::uint16_t mainVersion() const {
        return static_cast<std::uint16_t>(row.mainFw.major << 8 | row.mainFw.minor);
    }
    static DFU_FWINFO entity(const DFU_DEVICE& device, int index) {
        DFU_FWINFO info{};
        EXPECT_EQ(DFU_GetFwInfo(device, index, &info), DFU_STATUS_OK);
        return info;
    }
    void expectWholeImages() const {
        EXPECT_EQ(sim->dfuImage(layout::kEntitySoftDevice), std::vector<std::uint8_t>(soft.begin(), soft.end()));
        EXPECT_EQ(sim->dfuImage(layout::kEntityMain), std::vector<std::uint8_t>(main.begin(), main.end()));
    }

    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    InMemoryHidLayer& layer = InMemoryHidLayer::installed();
    std::shared_ptr<updatetest::ScriptedMLEngine> engine = std::make_shared<updatetest::ScriptedMLEngine>();
    updatetest::DfuEventRecorder recorder;
    DeviceInfo row;
    Bytes main;
    Bytes soft;
    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim;
    std::mutex nodeMutex;
    devio::IOHIDDeviceRef node; // nodeMutex
};

// Behind the receiver: the user power-cycles the device, the soft device goes first, the device
// comes back in its bootloader for the main image, and then in its application, updated.
TEST_F(UpdateEndToEndTest, BehindTheReceiverBothImagesInOneRun) {
    testsupport::SimDfuSettings settings;
    settings.control_id = 0x00C3;
    settings.action_type = 1;
    plug(Link::Receiver, settings);
    const DFU_DEVICE device = arrived();
    ASSERT_EQ(update(device), DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT);
    sim->powerCycle();
    relinkAfterRestart(1);
    ASSERT_TRUE(waitFor("event 7 7"));
    relinkAfterRestart(2);
    ASSERT_TRUE(waitFor(kSucceeded));
    relinkAfterRestart(3);
    ASSERT_TRUE(eventually([&] { return entity(device, 0).version == mainVersion(); }, kLongBound));

    EXPECT_EQ(statuses(), (std::vector<std::string>{"event 7 4", "event 7 5", "event 7 0", "event 7 7", "event 7 4",
                                                   "event 7 6", "event 7 8", kSucceeded}));
    const auto rising = progress();
    ASSERT_EQ(rising.size(), 2 * (main.size() / layout::kHeaderSize - 1));
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_EQ(rising.back(), 100);
    expectWholeImages();
    EXPECT_EQ(recorder.count(kRemoval), 0u);
    DFU_DEVICEINFO info{};
    ASSERT_EQ(DFU_GetDeviceInfo(device, &info), DFU_STATUS_OK);
    EXPECT_EQ(info.lastUpdatedEntity, 0);
    EXPECT_EQ(info.unitId, kUnitId);
}

// On USB the device leaves at each restart: the update is started again on the handle of the
// device that comes back in its bootloader.
TEST_F(UpdateEndToEndTest, OnUsbTheBootloaderIsUpdatedAsANewDevice) {
    testsupport::SimDfuSettings settings;
    settings.control_id = 0x00C1;
    plug(Link::Usb, settings);
    const DFU_DEVICE application = arrived();
    ASSERT_EQ(DFU_UpdateDeviceFW(application, main.data(), static_cast<int>(main.size()), nullptr, 0, 0, 0, 0, false,
                                 false),
              DFU_STATUS_POWER_CYCLE_REQUIRED);
    ASSERT_TRUE(waitFor(kArrival, 2));
    ASSERT_TRUE(waitFor(kRemoval));
    const DFU_DEVICE bootloader = arrived();
    ASSERT_NE(bootloader, application);
    DFU_DEVICEINFO info{};
    ASSERT_EQ(DFU_GetDeviceInfo(bootloader, &info), DFU_STATUS_OK);
    EXPECT_TRUE(info.isBootloader);
    EXPECT_EQ(info.pid, kDevicePid);
    EXPECT_EQ(info.unitId, kUnitId);

    ASSERT_EQ(DFU_UpdateDeviceFW(bootloader, main.data(), static_cast<int>(main.size()), nullptr, 0, 0, 0, 0, false,
                                 false),
              DFU_STATUS_OK);
    ASSERT_TRUE(waitFor(kSucceeded));
    ASSERT_TRUE(waitFor(kArrival, 3));
    const DFU_DEVICE updated = arrived();
    EXPECT_EQ(entity(updated, 0).version, mainVersion());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"event 7 6", "event 7 0", "event 7 8", kSucceeded}));
    EXPECT_EQ(progress().back(), 100);
    EXPECT_EQ(sim->dfuImage(layout::kEntityMain), std::vector<std::uint8_t>(main.begin(), main.end()));
    EXPECT_EQ(recorder.count(kFailed), 0u);
}

// The device leaves while the switch into its bootloader waits for its answer: the loop goes on (the
// bootloader's arrival), the switch ends, its removal is told then, and nothing is reported failed.
TEST_F(UpdateEndToEndTest, LeavingWhileSwitchingEndsTheSwitch) {
    testsupport::SimDfuSettings settings;
    settings.control_id = 0x00C1;
    plug(Link::Usb, settings);
    auto switching = switchWithItsAnswerHeld();
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1 && counts.restarts == 1; }));
    ASSERT_TRUE(waitFor(kArrival, 2));
    ASSERT_TRUE(eventually([] { return removalsHeldBack() == 1; }, kLongBound));
    // The answer is lost with the device: the request runs out.
    clock->expireAtOnce("command");
    ASSERT_EQ(switching.wait_for(kLongBound), std::future_status::ready);
    EXPECT_EQ(switching.get(), DFU_STATUS_POWER_CYCLE_REQUIRED);
    EXPECT_EQ(recorder.count(kRemoval), 1u);
    EXPECT_TRUE(statuses().empty());
}

// The device leaves while the update call waits for the answer to its first packet: the call fails,
// and the wizard hears of the failure before the removal.
TEST_F(UpdateEndToEndTest, LeavingDuringTheFirstPacketIsToldFailedBeforeRemoved) {
    testsupport::SimDfuSettings settings;
    settings.control_id = 0x00C1;
    plug(Link::Usb, settings);
    ASSERT_EQ(DFU_UpdateDeviceFW(arrived(), main.data(), static_cast<int>(main.size()), nullptr, 0, 0, 0, 0,
                                 false, false),
              DFU_STATUS_POWER_CYCLE_REQUIRED);
    ASSERT_TRUE(waitFor(kArrival, 2));
    ASSERT_TRUE(waitFor(kRemoval));
    const DFU_DEVICE bootloader = arrived();
    const std::size_t heldBefore = removalsHeldBack();
    sim->setRestartHook([](bool) {});
    // Packet n goes out as function (n + 1) mod 4 of the bootloader's DFU feature.
    sim->injectNext(testsupport::SimFault::hold(), 1, sim->featureCall(0x00D0, 1));
    auto updating = std::async(std::launch::async, [this, bootloader] {
        return DFU_UpdateDeviceFW(bootloader, main.data(), static_cast<int>(main.size()), nullptr, 0, 0, 0, 0,
                                  false, false);
    });
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    unplug();
    ASSERT_TRUE(eventually([heldBefore] { return removalsHeldBack() == heldBefore + 1; }, kLongBound));
    // The answer is lost with the device: the request runs out.
    clock->expireAtOnce("command");
    ASSERT_EQ(updating.wait_for(kLongBound), std::future_status::ready);
    EXPECT_EQ(updating.get(), DFU_STATUS_FAILED);

    // The removals, the application's and then the bootloader's, and the bootloader's statuses.
    std::vector<std::string> told;
    const auto events = recorder.events();
    const auto handles = recorder.handles();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool status = events[i].rfind("event 7 ", 0) == 0 || events[i].rfind("error ", 0) == 0;
        if (events[i] == kRemoval || (handles[i] == bootloader && status)) {
            told.push_back(events[i]);
        }
    }
    const std::string sendFailed = "error 7 10 " + std::to_string(DEVIO_DEVICE_ERROR) + " " +
                                   std::to_string(DFU_DEVICE_ERROR_SEND_FAILED);
    EXPECT_EQ(told,
              (std::vector<std::string>{kRemoval, "event 7 6", "event 7 0", sendFailed, kFailed, kRemoval}));
    EXPECT_EQ(handles.back(), bootloader);
}

// Unplugged or silent at a step of the update: one failure with the row's error, or, where the
// device leaves on a restart, its removal and neither failure nor success.
class UpdateFaultTest;

struct FaultRow {
    const char* name;
    Link link;
    std::function<void(UpdateFaultTest&)> fault;
    std::vector<std::string> ending; // the statuses the update ends with; empty: the device leaves
    bool comesBack = true;           // a device that leaves arrives again
    std::size_t removals = 2;        // the removals told when the device leaves
};

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

class UpdateFaultTest : public UpdateEndToEndTest, public ::testing::WithParamInterface<FaultRow> {
public:
    // Behind the receiver, the update waits for the user's power cycle.
    void waitingBehindTheReceiver(bool ownTimeOut = false) {
        testsupport::SimDfuSettings settings;
        settings.control_id = 0x00C3;
        settings.action_type = 1;
        plug(Link::Receiver, settings);
        if (ownTimeOut) {
            clock->expireAtOnce("dfu-control time-out");
        }
        ASSERT_EQ(update(arrived()), DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT);
    }
    // Behind the receiver, the user's power cycle brings the bootloader and it takes the soft device;
    // the receiver announces no restart on its own.
    void softDeviceWrittenBehindTheReceiver() {
        waitingBehindTheReceiver();
        sim->setRestartHook([](bool) {});
        sim->powerCycle();
        relinkAfterRestart(1);
        ASSERT_TRUE(waitFor("event 7 7"));
    }
    // The device in its bootloader takes each start and never answers it; the device library's
    // pauses before it tries again end at once.
    void startsUnanswered() {
        clock->expireAtOnce("back-off");
        sim->onFeature(0x00D0, 4, [this](const testsupport::Report&) {
            ++unansweredStarts;
            return testsupport::SimReply::silence();
        });
    }
    // The wait for the answer to each unanswered start runs out; false while none is left to run out.
    bool expireUnansweredStarts() {
        if (expiredStarts == unansweredStarts.load() || !clock->expireRunningWait("command")) {
            return false;
        }
        ++expiredStarts;
        return true;
    }
    // The watchdog, armed just after a packet's progress is reported, runs out.
    void watchdogRunsOut() {
        const auto watchdog = clock->timer(cDevioDevice::kPacketTimer);
        ASSERT_TRUE(eventually([&] { return watchdog->active(); }));
        ASSERT_TRUE(watchdog->fire());
    }
    std::atomic<std::size_t> unansweredStarts{0};
    std::size_t expiredStarts = 0;
    // Each cooldown ends as soon as it runs, until the update fails; `expire` runs out a wait that
    // will not end, false while there is none yet.
    void coolDownUntilFailed(const std::function<bool()>& expire) {
        const auto cooldown = clock->timer(cDevioDevice::kCooldownTimer);
        ASSERT_TRUE(eventually(
            [&] {
                if (recorder.count(kFailed) > 0) {
                    return true;
                }
                if (!cooldown->fire()) {
                    expire();
                }
                return false;
            },
            kLongBound));
    }
    // On USB, the device in its bootloader takes the main image, or with `softDevice` its soft
    // device first; packet 5 is answered with 25 and nothing follows it.
    void stalledOnUsb(bool softDevice = false) {
        testsupport::SimDfuSettings settings;
        settings.control_id = 0x00C1;
        plug(Link::Usb, settings);
        const auto start = [&] {
            return softDevice ? update(arrived())
                              : DFU_UpdateDeviceFW(arrived(), main.data(), static_cast<int>(main.size()), nullptr, 0,
                                                   0, 0, 0, false, false);
        };
        ASSERT_EQ(start(), DFU_STATUS_POWER_CYCLE_REQUIRED);
        ASSERT_TRUE(waitFor(kArrival, 2));
        sim->setDfuStep(5, testsupport::SimDfuStep::wait(25, std::nullopt));
        ASSERT_EQ(start(), DFU_STATUS_OK);
        ASSERT_TRUE(eventually([&] { return progress().size() == 5 && sim->waitUntilIdle(); }, kLongBound));
        const auto told = statuses();
        ASSERT_FALSE(told.empty());
        ASSERT_EQ(told.front(), softDevice ? "event 7 5" : "event 7 6");
    }
    // Behind the receiver, the user's power cycle brings the bootloader and it takes the soft device
    // up to packet 5, which is answered with 25 and nothing follows it.
    void stalledBehindTheReceiver() {
        waitingBehindTheReceiver();
        sim->setDfuStep(5, testsupport::SimDfuStep::wait(25, std::nullopt));
        sim->setRestartHook([](bool) {});
        sim->powerCycle();
        relinkAfterRestart(1);
        ASSERT_TRUE(eventually([&] { return progress().size() == 5 && sim->waitUntilIdle(); }, kLongBound));
    }
};

TEST_P(UpdateFaultTest, EndsOnceAsTheStepSays) {
    const FaultRow& row = GetParam();
    row.fault(*this);
    if (HasFatalFailure()) {
        return;
    }
    if (row.ending.empty()) {
        ASSERT_TRUE(waitFor(kRemoval, row.removals));
        if (row.comesBack) {
            ASSERT_TRUE(waitFor(kArrival, 3));
        }
        EXPECT_EQ(recorder.count(kFailed), 0u);
        EXPECT_EQ(recorder.count(kSucceeded), 0u);
        return;
    }
    const std::string& last = row.ending.back();
    ASSERT_TRUE(waitFor(last));
    const auto all = statuses();
    ASSERT_GE(all.size(), row.ending.size());
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(row.ending.size()), all.end()), row.ending);
    EXPECT_EQ(recorder.count(kFailed), last == kFailed ? 1u : 0u);
    EXPECT_EQ(recorder.count(kSucceeded), last == kSucceeded ? 1u : 0u);
}

const FaultRow kFaultRows[] = {
    {"WaitingUnplugged", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.waitingBehindTheReceiver();
         test.unplug();
     },
     {"error 7 9 2 1", kFailed}},
    {"WaitingTheDeviceTimesOut", Link::Receiver,
     [](UpdateFaultTest& test) { test.waitingBehindTheReceiver(true); },
     {"event 7 2"}},
    {"WaitingTheBackupTimerExpires", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.waitingBehindTheReceiver();
         ASSERT_TRUE(test.clock->timer(cDevioDevice::kBootloaderTimer)->fire());
     },
     {"error 7 9 2 6", kFailed}},
    {"BetweenTheImagesUnplugged", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.softDeviceWrittenBehindTheReceiver();
         if (test.HasFatalFailure()) {
             return;
         }
         test.unplug();
     },
     {"error 7 10 2 1", kFailed}},
    {"WaitingOnUsbTheBackupTimerExpires", Link::Usb,
     [](UpdateFaultTest& test) {
         testsupport::SimDfuSettings settings;
         settings.control_id = 0x00C3;
         settings.action_type = 1;
         test.plug(Link::Usb, settings);
         ASSERT_EQ(test.update(test.arrived()), DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT);
         ASSERT_TRUE(test.clock->timer(cDevioDevice::kBootloaderTimer)->fire());
     },
     {"error 7 9 2 6", kFailed}},
    // The bootloader never answers a start: each start after the arrival and after each cooldown
    // fails, and the fourth ends the update.
    {"StartSilent", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.waitingBehindTheReceiver();
         test.startsUnanswered();
         test.sim->setRestartHook([](bool) {});
         test.sim->powerCycle();
         test.relinkAfterRestart(1);
         test.coolDownUntilFailed([&] { return test.expireUnansweredStarts(); });
         EXPECT_EQ(test.clock->timer(cDevioDevice::kCooldownTimer)->starts().size(), 3u);
         const auto all = test.statuses();
         EXPECT_EQ(std::count(all.begin(), all.end(), "error 7 9 1 0"), 4);
     },
     {"error 7 9 1 0", kFailed}},
    // The soft device is written, and the device never comes back from its restart.
    {"SoftDeviceRestartSilent", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.softDeviceWrittenBehindTheReceiver();
         if (test.HasFatalFailure()) {
             return;
         }
         ASSERT_TRUE(eventually([&] { return test.clock->timer(cDevioDevice::kBootloaderTimer)->active(); }));
         ASSERT_TRUE(test.clock->timer(cDevioDevice::kBootloaderTimer)->fire());
     },
     {"error 7 10 2 6", kFailed}},
    // The main image is written and the device never comes back from its restart: the update has
    // succeeded, and nothing follows.
    {"MainImageRestartSilent", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.softDeviceWrittenBehindTheReceiver();
         if (test.HasFatalFailure()) {
             return;
         }
         test.relinkAfterRestart(2);
         ASSERT_TRUE(test.waitFor(kSucceeded));
         ASSERT_TRUE(test.sim->waitFor([](const auto& counts) { return counts.restarts == 3; }));
         EXPECT_FALSE(test.clock->timer(cDevioDevice::kBootloaderTimer)->active());
         EXPECT_FALSE(test.clock->timer(cDevioDevice::kPacketTimer)->active());
         EXPECT_EQ(test.recorder.count(kRemoval), 0u);
     },
     {"event 7 8", kSucceeded}},
    // On USB the soft device is written and the device leaves on its restart, never to come back:
    // the restart explains the removal.
    {"SoftDeviceRestartLeavesForGood", Link::Usb,
     [](UpdateFaultTest& test) {
         testsupport::SimDfuSettings settings;
         settings.control_id = 0x00C1;
         test.plug(Link::Usb, settings);
         ASSERT_EQ(test.update(test.arrived()), DFU_STATUS_POWER_CYCLE_REQUIRED);
         ASSERT_TRUE(test.waitFor(kArrival, 2));
         test.sim->setRestartHook([&test](bool) { test.unplug(); });
         ASSERT_EQ(test.update(test.arrived()), DFU_STATUS_OK);
         ASSERT_TRUE(test.waitFor("event 7 7"));
     },
     {},
     false},
    {"PacketUnplugged", Link::Usb,
     [](UpdateFaultTest& test) {
         test.stalledOnUsb();
         test.sim->setRestartHook([](bool) {});
         test.unplug();
     },
     {"error 7 10 2 1", kFailed}},
    {"SoftDeviceImageUnplugged", Link::Usb,
     [](UpdateFaultTest& test) {
         test.stalledOnUsb(true);
         test.sim->setRestartHook([](bool) {});
         test.unplug();
     },
     {"error 7 9 2 1", kFailed}},
    // Behind the receiver: the receiver is unplugged mid-transfer, or the device's link to it drops
    // and the watchdog ends the wait for the next report.
    {"PacketUnpluggedBehindTheReceiver", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.stalledBehindTheReceiver();
         test.unplug();
     },
     {"error 7 9 2 1", kFailed}},
    {"PacketLinkLostBehindTheReceiver", Link::Receiver,
     [](UpdateFaultTest& test) {
         test.stalledBehindTheReceiver();
         if (test.HasFatalFailure()) {
             return;
         }
         test.receiver->link(kSlot, false);
         ASSERT_TRUE(test.waitFor("event 4 0"));
         test.watchdogRunsOut();
     },
     {"error 7 9 2 5", kFailed}},
    // On USB the device leaves while the switch into its bootloader waits for its answer, and never
    // comes back: the switch ends, the removal is told, and nothing is reported failed or done.
    {"SwitchLeavesForGood", Link::Usb,
     [](UpdateFaultTest& test) {
         testsupport::SimDfuSettings settings;
         settings.control_id = 0x00C1;
         test.plug(Link::Usb, settings);
         test.sim->setRestartHook([&test](bool) { test.unplug(); });
         const DFU_DEVICE application = test.arrived();
         auto switching = test.switchWithItsAnswerHeld();
         const bool left = eventually([] { return removalsHeldBack() == 1; }, kLongBound);
         // The answer is lost with the device: the request runs out.
         test.clock->expireAtOnce("command");
         ASSERT_EQ(switching.wait_for(kLongBound), std::future_status::ready);
         ASSERT_TRUE(left);
         EXPECT_EQ(switching.get(), DFU_STATUS_POWER_CYCLE_REQUIRED);
         EXPECT_EQ(test.recorder.count(kRemoval), 1u);
         DFU_DEVICEINFO info{};
         EXPECT_EQ(DFU_GetDeviceInfo(application, &info), DFU_STATUS_OK);
         EXPECT_TRUE(info.isRemoved);
         EXPECT_FALSE(test.clock->timer(cDevioDevice::kBootloaderTimer)->active());
     },
     {},
     false,
     1},
    {"PacketSilent", Link::Usb,
     [](UpdateFaultTest& test) {
         test.stalledOnUsb();
         test.watchdogRunsOut();
     },
     {"error 7 10 2 5", kFailed}},
    {"SoftDeviceRestartLeaves", Link::Usb,
     [](UpdateFaultTest& test) {
         testsupport::SimDfuSettings settings;
         settings.control_id = 0x00C1;
         settings.soft_device_final_status = 2;
         test.plug(Link::Usb, settings);
         ASSERT_EQ(test.update(test.arrived()), DFU_STATUS_POWER_CYCLE_REQUIRED);
         ASSERT_TRUE(test.waitFor(kArrival, 2));
         ASSERT_EQ(test.update(test.arrived()), DFU_STATUS_OK);
     },
     {}},
    // The start asks to wait for a report that never comes: each wait ends in a cooldown.
    {"FirstReportSilent", Link::Usb,
     [](UpdateFaultTest& test) {
         testsupport::SimDfuSettings settings;
         settings.control_id = 0x00C1;
         test.plug(Link::Usb, settings);
         ASSERT_EQ(DFU_UpdateDeviceFW(test.arrived(), test.main.data(), static_cast<int>(test.main.size()), nullptr,
                                      0, 0, 0, 0, false, false),
                   DFU_STATUS_POWER_CYCLE_REQUIRED);
         ASSERT_TRUE(test.waitFor(kArrival, 2));
         settings.image_size = test.main.size();
         settings.start_status = 3;
         test.sim->setDfuSettings(settings);
         ASSERT_EQ(DFU_UpdateDeviceFW(test.arrived(), test.main.data(), static_cast<int>(test.main.size()), nullptr,
                                      0, 0, 0, 0, false, false),
                   DFU_STATUS_OK);
         const auto wait = test.clock->timer(cDevioDevice::kWaitForEventTimer);
         test.coolDownUntilFailed([&] { return wait->fire(); });
         EXPECT_EQ(wait->starts().size(), 4u);
     },
     {"error 7 10 2 5", kFailed}},
};

INSTANTIATE_TEST_SUITE_P(Steps, UpdateFaultTest, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace dfu_api_end_to_end_test
