// The device updater's image transfer on the simulated device: the device's statuses, progress over
// one or two images, the guards and the cooldown, the removal rule and outside input.

#include "app/update/cDevioDevice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "app/update/DfuExecutor.h"
#include "app/update/cClient.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "support/Eventually.h"
#include "support/FeatureFixture.h"
#include "tests/app/update/DfuEventRecorder.h"
#include "platform/runloop/RunLoop.h"
#include "tests/devio/Source/Logging/LogLines.h"

namespace c_devio_device_transfer_test {

namespace layout = firmware_image;
using testsupport::eventually;
using testsupport::SimConfig;
using testsupport::SimDfuSettings;
using testsupport::SimDfuStep;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBusUsb = 0;
constexpr int kBusReceiver = 1;
constexpr int kBusBluetooth = 2;
constexpr int kBusBle = 3;
constexpr std::size_t kPackets = 4;
const char* const kPause = "rediscovery pause";

// An image of `packets` 16-byte packets after a header naming `entity`, each byte telling its place.
Bytes image(std::uint8_t entity, std::size_t packets, std::uint8_t major = 2, std::uint8_t minor = 1) {
    const auto header = layout::header(entity, 0xFF60, major, minor, 0x0033);
    Bytes bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < packets * layout::kHeaderSize; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(entity * 31 + i * 7 + i / 251));
    }
    return bytes;
}

std::size_t traced(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

class DevioTransferTest : public testsupport::FeatureFixture {
protected:
    // The updater's deliveries run on a loop thread of the test's, as on the DFU event loop.
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        clock->expireAtOnce(kPause);
        std::weak_ptr<platform::RunLoop> weakLoop = loop;
        dfu_runloop_executor().start([weakLoop](unsigned int message) {
            if (auto target = weakLoop.lock()) {
                target->perform([message] { dfu_runloop_executor().call_from_runloop(message); });
            }
        });
        loopThread = std::thread([this] { loop->run(); });
    }
    void TearDown() override {
        endRow();
        loop->stop();
        loopThread.join();
        dfu_runloop_executor().stop();
        dfu_runloop_executor().reuse();
    }
    void endRow() {
        if (wrapper) {
            wrapper->Retire();
        }
        wrapper.reset();
        recorder.clear(); // its handles hold the wrapper, and so the Device
        FeatureFixture::TearDown();
    }
    // Starts the next row afresh.
    void again() {
        endRow();
        clock = testsupport::FakeDeviceClock::install();
        clock->expireAtOnce(kPause);
        recorder.clear();
    }

    // A device whose application has a soft device at 1.5 build 9, with `settings.control_id`.
    void application(SimDfuSettings settings, int busType = kBusUsb) {
        SimConfig config;
        config.bus_type = busType;
        makeDevice(config);
        testsupport::SimFirmware firmware;
        firmware.entities = {{0, "MPM", 0x0100, 0x0001, true}, {5, "SFT", 0x0105, 0x0009, false}};
        firmware.unit_id = 0x0BADCAFE;
        sim->setFirmware(firmware);
        sim->enableDfu(settings);
    }
    // The same device switched into its bootloader and found again, its updater made over it.
    cDevioDevice& inBootloader(SimDfuSettings settings = {}, int busType = kBusUsb) {
        settings.control_id = 0x00C1;
        application(settings, busType);
        auto control = feature<devio::IFeature00c1DFUControl>();
        EXPECT_TRUE(control && control->SetDFUControl(true, 0, 0, 0));
        EXPECT_TRUE(sim->waitFor([](const auto& counts) { return counts.restarts == 1; }));
        arriveAgain();
        bootloaderFrom = sim->requests().size();
        dfuIndex = sim->featureIndex(0x00D0).value_or(0);
        return wrap();
    }
    cDevioDevice& wrap() {
        wrapper = std::make_shared<cDevioDevice>(std::static_pointer_cast<devio::IDevice>(device));
        // The device library makes timers too: the updater's are the four made with it.
        for (int id = 0; id < 4; ++id) {
            timers[id] = clock->timer(id);
        }
        wrapper->Initialize();
        return *wrapper;
    }
    DFU_STATUS update(Bytes& main, Bytes* soft = nullptr, bool skip = false, bool force = false) {
        return wrapper->UpdateDeviceFW(reinterpret_cast<char*>(main.data()), static_cast<int>(main.size()),
                                       soft ? reinterpret_cast<char*>(soft->data()) : nullptr,
                                       soft ? static_cast<int>(soft->size()) : 0, 1, 5, 9, skip, force);
    }

    std::vector<std::string> statuses() const { return recorder.statuses(); }
    std::vector<int> progress() const { return recorder.progress(); }
    // Waits for the event; on a time-out tells what came instead.
    bool reported(const std::string& event, std::size_t times = 1) const {
        if (eventually([&] { return recorder.count(event) >= times; })) {
            return true;
        }
        ADD_FAILURE() << "waiting for " << event << ", seen: " << recorder.describe();
        return false;
    }
    // A request made on a thread of its own, as the window's thread makes it: its answer, or none
    // when it was not answered within the bound.
    std::optional<DFU_STATUS> answerOf(std::function<DFU_STATUS(cDevioDevice&)> request) {
        std::promise<DFU_STATUS> promise;
        auto answer = promise.get_future();
        std::thread caller([promise = std::move(promise), request, device = wrapper]() mutable {
            promise.set_value(request(*device));
        });
        const bool inTime = answer.wait_for(testsupport::kEventBound) == std::future_status::ready;
        if (!inTime) {
            // A removal that ends lets a request waiting for the device go on, and the row end.
            wrapper->Uninitialize();
        }
        if (answer.wait_for(testsupport::kEventBound) != std::future_status::ready) {
            caller.detach();
            return std::nullopt;
        }
        caller.join();
        return inTime ? std::optional<DFU_STATUS>(answer.get()) : std::nullopt;
    }
    std::shared_ptr<testsupport::FakeTimer> timer(int id) const { return timers.at(static_cast<std::size_t>(id)); }
    // The requests to the bootloader's 0x00D0 of one function (-1: data packets, functions 0 to 3).
    std::vector<testsupport::Report> bootloaderRequests(int function) const {
        const auto requests = sim->requests();
        std::vector<testsupport::Report> found;
        for (std::size_t i = bootloaderFrom; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.size() > 3 && r[2] == dfuIndex && (function < 0 ? (r[3] >> 4) < 4 : (r[3] >> 4) == function)) {
                found.push_back(r);
            }
        }
        return found;
    }
    std::size_t starts() const { return bootloaderRequests(4).size(); }
    std::size_t dataPackets() const { return bootloaderRequests(-1).size(); }

    std::shared_ptr<platform::RunLoop> loop = std::make_shared<platform::RunLoop>();
    std::thread loopThread;
    updatetest::DfuEventRecorder recorder;
    std::shared_ptr<cDevioDevice> wrapper;
    std::array<std::shared_ptr<testsupport::FakeTimer>, 4> timers;
    std::size_t bootloaderFrom = 0; // requests before the bootloader arrived
    std::uint8_t dfuIndex = 0;
};

const std::string kStarted = "event 7 6";
const std::string kInitiated = "event 7 0";
const std::string kSucceeded = "event 7 1";
const std::string kFailed = "event 7 2";
const std::string kMainSucceeded = "event 7 8";
const std::string kSoftSucceeded = "event 7 7";
const std::string kWaitBle = "event 7 3";

std::string dfuError(int status, int image = 10) {
    return "error 7 " + std::to_string(image) + " 1 " + std::to_string(status);
}

// Each status as the start's answer and as the report after the first packet.
TEST_F(DevioTransferTest, DeviceStatusesFromTheStartAndFromReports) {
    struct Case {
        std::uint8_t status;
        DFU_STATUS startResult;
        std::vector<std::string> afterStart; // after "started, initiated"
        std::vector<std::string> afterReport; // once the first packet was answered with the status
        bool reportEnds;                      // the report ends the transfer (else the watchdog runs)
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {0, DFU_STATUS_OK, none, {dfuError(0), kFailed}, true},
        {1, DFU_STATUS_OK, {kMainSucceeded, kSucceeded}, {kMainSucceeded, kSucceeded}, true},
        {2, DFU_STATUS_OK, none, {kMainSucceeded, kSucceeded}, true},
        {3, DFU_STATUS_OK, none, none, false},
        {4, DFU_STATUS_FAILED, {dfuError(4)}, {dfuError(4), kFailed}, true},
        {5, DFU_STATUS_FAILED, {dfuError(5)}, {kMainSucceeded, kSucceeded}, true},
        {6, DFU_STATUS_FAILED, {dfuError(6)}, {kSoftSucceeded}, true},
        {24, DFU_STATUS_FAILED, {dfuError(24)}, {dfuError(24), kFailed}, true},
        {25, DFU_STATUS_OK, none, none, false},
        {26, DFU_STATUS_FAILED, {dfuError(26)}, {dfuError(26), kFailed}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        auto main = image(layout::kEntityMain, kPackets);
        {
            SimDfuSettings settings;
            settings.image_size = main.size();
            settings.start_status = c.status;
            inBootloader(settings);
            EXPECT_EQ(update(main), c.startResult);
            if (c.status == 1) {
                ASSERT_TRUE(reported(kSucceeded));
            }
            std::vector<std::string> expected{kStarted, kInitiated};
            expected.insert(expected.end(), c.afterStart.begin(), c.afterStart.end());
            EXPECT_EQ(statuses(), expected);
            // Only a request for a packet is followed by one; a wait arms its 30 s timer.
            EXPECT_EQ(dataPackets(), c.status == 1 ? kPackets : 0u);
            EXPECT_EQ(timer(cDevioDevice::kWaitForEventTimer)->starts(),
                      c.status == 3 ? std::vector<int>{30000} : std::vector<int>{});
            if (c.startResult == DFU_STATUS_FAILED) {
                // A failed start leaves nothing running: a removal fails nothing.
                wrapper->Uninitialize();
                EXPECT_EQ(recorder.count(kFailed), 0u);
            }
        }
        again();
        {
            SimDfuSettings settings;
            settings.image_size = main.size();
            inBootloader(settings);
            sim->setDfuStep(1, c.status == 3 || c.status == 25 ? SimDfuStep::wait(c.status, std::nullopt)
                                                               : SimDfuStep::answer(c.status));
            // The device's restart is lost, so that nothing comes back to add to what the report
            // caused (after status 6 the updater would take the returning device for its bootloader).
            sim->injectNext(testsupport::SimFault::writeError(), 1, sim->featureCall(0x00D0, 5));
            ASSERT_EQ(update(main), DFU_STATUS_OK);
            std::vector<std::string> expected{kStarted, kInitiated};
            if (c.status == 1) {
                // The packet the report names comes next: the transfer goes on to its end.
                ASSERT_TRUE(reported(kSucceeded));
            } else if (c.reportEnds) {
                ASSERT_TRUE(eventually([&] { return statuses().size() >= 2 + c.afterReport.size(); }));
                ASSERT_TRUE(sim->waitUntilIdle());
            } else {
                ASSERT_TRUE(eventually([&] { return sim->waitUntilIdle(); }));
                EXPECT_TRUE(timer(cDevioDevice::kPacketTimer)->active());
            }
            expected.insert(expected.end(), c.afterReport.begin(), c.afterReport.end());
            EXPECT_EQ(statuses(), expected);
        }
        again();
    }
}

TEST_F(DevioTransferTest, ImageLengthsThatCannotFormPacketsAreRefusedBeforeAnything) {
    struct Case {
        int mainLength;
        int softLength; // 0: none given
        DFU_STATUS expected;
    };
    const Case cases[] = {{0, 0, DFU_STATUS_INVALID_PARAM},  {16, 0, DFU_STATUS_INVALID_PARAM},
                         {31, 0, DFU_STATUS_INVALID_PARAM}, {40, 0, DFU_STATUS_INVALID_PARAM},
                         {-16, 0, DFU_STATUS_INVALID_PARAM}, {32, 40, DFU_STATUS_INVALID_PARAM},
                         {32, 0, DFU_STATUS_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mainLength) + " " + std::to_string(c.softLength));
        SimDfuSettings settings;
        settings.image_size = 32;
        inBootloader(settings);
        const auto tracedBefore = traced("Starting FW update for device");
        auto main = image(layout::kEntityMain, 4);
        auto soft = image(layout::kEntitySoftDevice, 4);
        const auto result = wrapper->UpdateDeviceFW(reinterpret_cast<char*>(main.data()), c.mainLength,
                                                    c.softLength ? reinterpret_cast<char*>(soft.data()) : nullptr,
                                                    c.softLength, 1, 5, 9, false, false);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(traced("Starting FW update for device") - tracedBefore, c.expected == DFU_STATUS_OK ? 1u : 0u);
        if (c.expected == DFU_STATUS_OK) {
            ASSERT_TRUE(reported(kSucceeded));
            EXPECT_EQ(sim->dfuImage(layout::kEntityMain), Bytes(main.begin(), main.begin() + 32));
        } else {
            EXPECT_TRUE(recorder.events().size() == 1u); // the connection only
            EXPECT_EQ(starts(), 0u);
        }
        again();
    }
}

// One scale covers both images: the soft device fills its share, the main image the rest.
TEST_F(DevioTransferTest, ProgressOverOneOrBothImages) {
    struct Case {
        const char* name;
        std::uint8_t softMajor;
        bool skip;
        bool force;
        std::vector<int> expected;
        bool softSent;
    };
    // Both images: 4 packets of data each.
    const Case cases[] = {
        {"soft device current: skipped, main image alone", 1, false, false, {25, 50, 75, 100}, false},
        {"skipped with its image given: from its share", 2, true, false, {62, 75, 87, 100}, false},
        {"current but forced: both", 1, false, true, {12, 25, 37, 50, 62, 75, 87, 100}, true},
        {"out of date: both", 2, false, false, {12, 25, 37, 50, 62, 75, 87, 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto main = image(layout::kEntityMain, kPackets);
        auto soft = image(layout::kEntitySoftDevice, kPackets);
        SimDfuSettings settings;
        settings.image_size = main.size();
        inBootloader(settings);
        auto& updater = *wrapper;
        const auto result =
            updater.UpdateDeviceFW(reinterpret_cast<char*>(main.data()), static_cast<int>(main.size()),
                                   reinterpret_cast<char*>(soft.data()), static_cast<int>(soft.size()), c.softMajor,
                                   5, 9, c.skip, c.force);
        ASSERT_EQ(result, DFU_STATUS_OK);
        ASSERT_TRUE(reported(kSucceeded));
        EXPECT_EQ(progress(), c.expected);
        EXPECT_EQ(sim->dfuImage(layout::kEntityMain), main);
        EXPECT_EQ(sim->dfuImage(layout::kEntitySoftDevice), c.softSent ? soft : Bytes{});
        again();
    }
}

// Packets the image does not hold go out empty; the number is not folded back onto the header.
TEST_F(DevioTransferTest, APacketPastTheImageIsSentEmpty) {
    for (const unsigned packet : {4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(packet);
        auto main = image(layout::kEntityMain, kPackets);
        SimDfuSettings settings;
        settings.start_status = 3;
        inBootloader(settings);
        // Whatever the device makes of the empty packet, its answer ends the transfer.
        sim->setDfuStep(1, SimDfuStep::answer(0x30));
        ASSERT_EQ(update(main), DFU_STATUS_OK);
        const auto before = traced("SendNextPacket Error: next packet is empty!");
        wrapper->onDfuStatus(packet, {0, 0, 0, 0, 1});
        ASSERT_TRUE(reported(kFailed));
        EXPECT_EQ(traced("SendNextPacket Error: next packet is empty!"), before + 1);
        const auto sent = bootloaderRequests(static_cast<int>((packet + 1) & 3));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(std::all_of(sent[0].begin() + 4, sent[0].end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(progress(), std::vector<int>{0});
        again();
    }
}

TEST_F(DevioTransferTest, AWaitWithoutReportCoolsDownAndStartsAgainFromTheHeader) {
    auto main = image(layout::kEntityMain, kPackets);
    auto soft = image(layout::kEntitySoftDevice, kPackets);
    SimDfuSettings settings;
    settings.image_size = main.size();
    settings.start_status = 3;
    inBootloader(settings);
    ASSERT_EQ(update(main, &soft, true), DFU_STATUS_OK);
    ASSERT_TRUE(timer(cDevioDevice::kWaitForEventTimer)->fire());
    ASSERT_TRUE(eventually([&] { return timer(cDevioDevice::kCooldownTimer)->active(); }));
    EXPECT_EQ(timer(cDevioDevice::kCooldownTimer)->starts(), std::vector<int>{10000});
    EXPECT_EQ(statuses(), (std::vector<std::string>{kStarted, kInitiated}));
    settings.start_status = 1;
    sim->setDfuSettings(settings);
    ASSERT_TRUE(timer(cDevioDevice::kCooldownTimer)->fire());
    ASSERT_TRUE(reported(kSucceeded));
    EXPECT_EQ(starts(), 2u);
    EXPECT_EQ(progress(), (std::vector<int>{62, 75, 87, 100}));
    EXPECT_EQ(sim->dfuImage(layout::kEntityMain), main);
}

// The cooldown budget is three for the object's life.
TEST_F(DevioTransferTest, FourFailedStartsAfterAnArrivalFailTheUpdateAndALaterFailureFailsAtOnce) {
    auto main = image(layout::kEntityMain, kPackets);
    SimDfuSettings settings;
    settings.control_id = 0x00C1;
    settings.start_status = 4;
    application(settings);
    wrap();
    ASSERT_EQ(update(main), DFU_STATUS_POWER_CYCLE_REQUIRED);
    ASSERT_TRUE(reported(dfuError(4)));
    for (int cooldown = 0; cooldown < 3; ++cooldown) {
        ASSERT_TRUE(eventually([&] { return timer(cDevioDevice::kCooldownTimer)->fire(); }));
        ASSERT_TRUE(reported(dfuError(4), static_cast<std::size_t>(cooldown) + 2));
    }
    ASSERT_TRUE(reported(kFailed));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"event 7 4", kStarted, kInitiated, dfuError(4), dfuError(4),
                                                   dfuError(4), dfuError(4), kFailed}));
    EXPECT_EQ(timer(cDevioDevice::kCooldownTimer)->starts().size(), 3u);
    EXPECT_FALSE(timer(cDevioDevice::kCooldownTimer)->active());

    recorder.clear();
    settings.start_status = 3;
    sim->setDfuSettings(settings);
    ASSERT_EQ(update(main), DFU_STATUS_OK);
    ASSERT_TRUE(timer(cDevioDevice::kWaitForEventTimer)->fire());
    ASSERT_TRUE(reported(kFailed));
    EXPECT_EQ(statuses(), (std::vector<std::string>{kStarted, kInitiated, "error 7 10 2 5", kFailed}));
    EXPECT_FALSE(timer(cDevioDevice::kCooldownTimer)->active());
}

TEST_F(DevioTransferTest, TheWatchdogFailsASilentTransfer) {
    auto main = image(layout::kEntityMain, kPackets);
    SimDfuSettings settings;
    settings.image_size = main.size();
    inBootloader(settings);
    sim->setDfuStep(2, SimDfuStep::wait(25, std::nullopt));
    ASSERT_EQ(update(main), DFU_STATUS_OK);
    ASSERT_TRUE(eventually([&] { return progress().size() == 2; }));
    ASSERT_TRUE(sim->waitUntilIdle());
    // The watchdog is armed just after the packet's progress event.
    ASSERT_TRUE(eventually([&] { return timer(cDevioDevice::kPacketTimer)->starts().size() == 2; }));
    EXPECT_EQ(timer(cDevioDevice::kPacketTimer)->starts(), (std::vector<int>{15000, 15000}));
    ASSERT_TRUE(timer(cDevioDevice::kPacketTimer)->fire());
    ASSERT_TRUE(reported(kFailed));
    EXPECT_EQ(statuses(), (std::vector<std::string>{kStarted, kInitiated, "error 7 10 2 5", kFailed}));
}

// Status 6: the soft device is done and the main image waits for the bootloader's return; here the
// device never comes back (its restart is lost).
TEST_F(DevioTransferTest, SoftDeviceCompleteWaitsForTheBootloaderByTransport) {
    struct Case {
        int busType;
        std::vector<int> timerStarts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {kBusBle, {}, {kStarted, kInitiated, kSoftSucceeded, kWaitBle}},
        {kBusUsb, {10000}, {kStarted, kInitiated, kSoftSucceeded, "error 7 10 2 6", kFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busType);
        auto main = image(layout::kEntityMain, kPackets);
        SimDfuSettings settings;
        settings.image_size = main.size();
        inBootloader(settings, c.busType);
        sim->setDfuStep(2, SimDfuStep::answer(6));
        sim->injectNext(testsupport::SimFault::writeError(), 1, sim->featureCall(0x00D0, 5));
        ASSERT_EQ(update(main), DFU_STATUS_OK);
        ASSERT_TRUE(reported(kSoftSucceeded));
        if (c.timerStarts.empty()) {
            ASSERT_TRUE(reported(kWaitBle));
            EXPECT_TRUE(timer(cDevioDevice::kBootloaderTimer)->starts().empty());
        } else {
            ASSERT_TRUE(eventually([&] { return timer(cDevioDevice::kBootloaderTimer)->starts() == c.timerStarts; }));
            ASSERT_TRUE(timer(cDevioDevice::kBootloaderTimer)->fire());
            ASSERT_TRUE(reported(kFailed));
        }
        EXPECT_EQ(statuses(), c.expected);
        again();
    }
}

// The soft device's own end (2 or 5): a device that leaves on the restart is updated again as a new
// object; one that keeps its object goes on to its main image at once.
TEST_F(DevioTransferTest, SoftDeviceImageEndedByTwoOrFive) {
    struct Case {
        int busType;
        std::uint8_t status;
        std::vector<std::string> expected;
        int restartEntity;
        std::size_t restarts; // the device's in all, the switch into the bootloader included
    };
    const Case cases[] = {
        {kBusUsb, 2, {"event 7 5", kInitiated, kSoftSucceeded}, layout::kEntitySoftDevice, 2},
        {kBusUsb, 5, {"event 7 5", kInitiated, kSoftSucceeded}, layout::kEntitySoftDevice, 2},
        {kBusReceiver, 2,
         {"event 7 5", kInitiated, kSoftSucceeded, "event 7 4", kStarted, kMainSucceeded, kSucceeded}, 255, 3},
        {kBusReceiver, 5,
         {"event 7 5", kInitiated, kSoftSucceeded, "event 7 4", kStarted, kMainSucceeded, kSucceeded}, 255, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.busType) + " " + std::to_string(c.status));
        auto main = image(layout::kEntityMain, kPackets);
        auto soft = image(layout::kEntitySoftDevice, kPackets);
        SimDfuSettings settings;
        settings.image_size = main.size();
        settings.soft_device_final_status = c.status;
        inBootloader(settings, c.busType);
        ASSERT_EQ(update(main, &soft, false, true), DFU_STATUS_OK);
        ASSERT_TRUE(reported(kSoftSucceeded));
        if (c.busType == kBusReceiver) {
            ASSERT_TRUE(reported(kSucceeded));
            EXPECT_EQ(sim->dfuImage(layout::kEntityMain), main);
        } else {
            ASSERT_TRUE(eventually([&] { return recorder.count("event 3 0") == 2; }));
            EXPECT_EQ(starts(), 1u);
        }
        // Behind a receiver the main image's restart follows the soft device's.
        ASSERT_TRUE(sim->waitFor([&](const auto& counts) { return counts.restarts >= c.restarts; }));
        ASSERT_TRUE(sim->waitUntilIdle());
        EXPECT_EQ(sim->counts().restarts, c.restarts);
        EXPECT_EQ(statuses(), c.expected);
        EXPECT_EQ(sim->dfuImage(layout::kEntitySoftDevice), soft);
        EXPECT_EQ(bootloaderRequests(5).at(0).at(4), c.restartEntity);
        again();
    }
}

// Whether a device's removal fails its update: only a restart that takes a USB or Bluetooth LE
// device off the system explains it; a device behind a receiver keeps its object and fails.
TEST_F(DevioTransferTest, RemovalRule) {
    enum class State { Idle, WaitingForBootloader, Transferring, Restarting };
    struct Case {
        int busType;
        State state;
        bool fails;
    };
    const Case cases[] = {
        {kBusUsb, State::Idle, false},
        {kBusReceiver, State::Idle, false},
        {kBusUsb, State::WaitingForBootloader, false},
        {kBusBle, State::WaitingForBootloader, false},
        {kBusBluetooth, State::WaitingForBootloader, false},
        {kBusReceiver, State::WaitingForBootloader, true},
        {kBusUsb, State::Transferring, true},
        {kBusBle, State::Transferring, true},
        {kBusReceiver, State::Transferring, true},
        {kBusBluetooth, State::Transferring, true},
        {kBusUsb, State::Restarting, false},
        {kBusBle, State::Restarting, false},
        {kBusReceiver, State::Restarting, true},
        {kBusBluetooth, State::Restarting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.busType) + " " + std::to_string(static_cast<int>(c.state)));
        auto main = image(layout::kEntityMain, kPackets);
        if (c.state == State::WaitingForBootloader || c.state == State::Idle) {
            SimDfuSettings settings;
            settings.control_id = 0x00C3;
            settings.action_type = 1;
            application(settings, c.busType);
            wrap();
            if (c.state == State::WaitingForBootloader) {
                ASSERT_EQ(update(main), DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT);
            }
        } else {
            SimDfuSettings settings;
            settings.start_status = 3;
            inBootloader(settings, c.busType);
            ASSERT_EQ(update(main), DFU_STATUS_OK);
            sim->disconnect(false);
            ASSERT_TRUE(eventually([&] { return !device->connected(); }));
            if (c.state == State::Restarting) {
                wrapper->RestartDevice(false);
            }
        }
        recorder.clear();
        wrapper->Uninitialize();
        const std::vector<std::string> failure{"error 7 10 2 1", kFailed};
        EXPECT_EQ(statuses(), c.fails ? failure : std::vector<std::string>{});
        EXPECT_FALSE(timer(cDevioDevice::kBootloaderTimer)->active());
        EXPECT_FALSE(timer(cDevioDevice::kWaitForEventTimer)->active());
        again();
    }
}

// A request whose work throws (here the wizard's callback) still ends as a request: a later removal
// is applied at once rather than held back for it for good.
TEST_F(DevioTransferTest, ARequestThatThrowsHoldsBackNoLaterRemoval) {
    SimDfuSettings settings;
    settings.start_status = 3;
    inBootloader(settings);
    auto main = image(layout::kEntityMain, kPackets);
    const auto failing = [](void*, DFU_DEVICE, DFU_EVENTTYPE, int) {
        throw std::runtime_error("the wizard's callback failed");
    };
    cClient::Instance().Initialize(failing, nullptr, nullptr);
    EXPECT_THROW(update(main), std::runtime_error);
    cClient::Instance().Initialize(&updatetest::DfuEventRecorder::onEvent,
                                   &updatetest::DfuEventRecorder::onError, &recorder);
    ASSERT_EQ(update(main), DFU_STATUS_OK);
    recorder.clear();
    wrapper->Uninitialize();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"error 7 10 2 1", kFailed}));
}

// A removal whose report throws (the wizard's callback, either one) still ends: a later request of
// the window's thread is answered as after a removal that reports without fault.
TEST_F(DevioTransferTest, ARemovalThatThrowsHoldsBackNoLaterRequest) {
    const DFU_EVENTCALLBACK failingEvent = [](void*, DFU_DEVICE, DFU_EVENTTYPE, int) {
        throw std::runtime_error("the wizard's event callback failed");
    };
    const DFU_ERRORCALLBACK failingError = [](void*, DFU_DEVICE, DFU_EVENTTYPE, int, DFU_ERROR_INFO) {
        throw std::runtime_error("the wizard's error callback failed");
    };
    const struct {
        const char* name;
        DFU_EVENTCALLBACK event;
        DFU_ERRORCALLBACK error;
        bool throws;
    } removals[] = {
        {"reported without fault", &updatetest::DfuEventRecorder::onEvent, &updatetest::DfuEventRecorder::onError,
         false},
        {"error callback throws", &updatetest::DfuEventRecorder::onEvent, failingError, true},
        {"event callback throws", failingEvent, &updatetest::DfuEventRecorder::onError, true},
    };
    auto main = image(layout::kEntityMain, kPackets);
    const struct {
        const char* name;
        std::function<DFU_STATUS(cDevioDevice&)> request;
    } requests[] = {
        {"cancel", [](cDevioDevice& device) { return device.CancelDeviceUpdate(); }},
        {"update", [this, &main](cDevioDevice&) { return update(main); }},
    };
    for (const auto& request : requests) {
        std::optional<DFU_STATUS> withoutFault;
        for (const auto& removal : removals) {
            SCOPED_TRACE(std::string(request.name) + ", " + removal.name);
            SimDfuSettings settings;
            settings.start_status = 3;
            inBootloader(settings);
            ASSERT_EQ(update(main), DFU_STATUS_OK);
            cClient::Instance().Initialize(removal.event, removal.error, &recorder);
            if (removal.throws) {
                EXPECT_THROW(wrapper->Uninitialize(), std::runtime_error);
            } else {
                wrapper->Uninitialize();
            }
            cClient::Instance().Initialize(&updatetest::DfuEventRecorder::onEvent,
                                           &updatetest::DfuEventRecorder::onError, &recorder);
            const auto answer = answerOf(request.request);
            ASSERT_TRUE(answer.has_value()) << "the request waits for the removal for good";
            if (!withoutFault) {
                withoutFault = answer;
            }
            EXPECT_EQ(answer, withoutFault);
            again();
        }
    }
}

TEST_F(DevioTransferTest, TheDeviceOwnControlTimeOutFailsTheWaitWithoutError) {
    SimDfuSettings settings;
    settings.control_id = 0x00C3;
    settings.action_type = 1;
    settings.timeout_seconds = 7;
    application(settings);
    clock->expireAtOnce("dfu-control time-out");
    wrap();
    auto main = image(layout::kEntityMain, kPackets);
    ASSERT_EQ(update(main), DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT);
    EXPECT_EQ(timer(cDevioDevice::kBootloaderTimer)->starts(), std::vector<int>{8000});
    ASSERT_TRUE(reported(kFailed));
    EXPECT_EQ(statuses(), std::vector<std::string>{kFailed});
    EXPECT_FALSE(timer(cDevioDevice::kBootloaderTimer)->active());
    EXPECT_EQ(traced("DFU control timeout."), 1u);
}

// Reports to an updater that is not transferring, reports too short to hold a status, and reports
// and deliveries after a new pass replaced the updater act on nothing but the guards.
TEST_F(DevioTransferTest, ReportsOutsideATransferActOnNothing) {
    inBootloader();
    timer(cDevioDevice::kPacketTimer)->start(15000);
    wrapper->onDfuStatus(0, {0, 0, 0, 0});
    EXPECT_TRUE(timer(cDevioDevice::kPacketTimer)->active());
    EXPECT_EQ(traced("a status report of 4 bytes ignored"), 1u);
    wrapper->onDfuStatus(0, {0, 0, 0, 0, 1});
    wrapper->onDfuStatus(0, {0, 0, 0, 0, 2});
    EXPECT_FALSE(timer(cDevioDevice::kPacketTimer)->active());
    EXPECT_EQ(dataPackets(), 0u);
    EXPECT_EQ(bootloaderRequests(5).size(), 0u);
    EXPECT_TRUE(statuses().empty());
    again();

    // A pass ends the updater during a transfer: its timers, reports and removal say nothing more.
    SimDfuSettings settings;
    settings.start_status = 3;
    inBootloader(settings);
    auto main = image(layout::kEntityMain, kPackets);
    ASSERT_EQ(update(main), DFU_STATUS_OK);
    wrapper->Retire();
    recorder.clear();
    EXPECT_FALSE(timer(cDevioDevice::kWaitForEventTimer)->fire());
    timer(cDevioDevice::kWaitForEventTimer)->fireWithId(cDevioDevice::kWaitForEventTimer);
    wrapper->onDfuStatus(1, {0, 0, 0, 1, 1});
    // Deliveries already under way when the pass came, waiting for the transfer, run after it.
    wrapper->onConnect(device, false);
    wrapper->onFirmwareChanged(device);
    wrapper->onDisconnect(device);
    wrapper->onDfuTimeoutEvent();
    wrapper->Uninitialize();
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(dataPackets(), 0u);
}

// Updates of a device already in its bootloader, its answers without delay, row after row.
TEST_F(DevioTransferTest, RepeatedUpdatesInTheBootloaderWriteExactlyTheImage) {
    auto main = image(layout::kEntityMain, 64);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SimDfuSettings settings;
        settings.image_size = main.size();
        settings.final_status = 5;
        inBootloader(settings);
        ASSERT_EQ(update(main), DFU_STATUS_OK);
        ASSERT_TRUE(reported(kSucceeded));
        EXPECT_EQ(statuses(), (std::vector<std::string>{kStarted, kInitiated, kMainSucceeded, kSucceeded}));
        const auto rising = progress();
        ASSERT_EQ(rising.size(), 64u);
        EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
        EXPECT_EQ(rising.back(), 100);
        // One request per packet: none went out twice.
        EXPECT_EQ(dataPackets(), 64u);
        EXPECT_EQ(starts(), 1u);
        EXPECT_EQ(sim->dfuImage(layout::kEntityMain), main);
        again();
    }
}

// A packet the device library cannot deliver, refused with an error report or lost to a failed
// write, ends the transfer with the send failure; on the caller's thread (the first packet) the
// update call fails too. Nothing more goes out and no watchdog is left running.
TEST_F(DevioTransferTest, APacketThatCannotBeSentFailsTheTransferAsASendFailure) {
    using testsupport::SimFault;
    constexpr std::uint8_t kInvalidArgument = 0x02; // an HID++ 2.0 error
    struct Case {
        const char* name;
        SimFault fault;
        unsigned packet; // the packet that fails
        DFU_STATUS result;
    };
    const Case cases[] = {
        {"the first packet answered with an error", SimFault::errorReport(kInvalidArgument), 0, DFU_STATUS_FAILED},
        {"the first packet's write fails", SimFault::writeError(), 0, DFU_STATUS_FAILED},
        {"the third packet answered with an error", SimFault::errorReport(kInvalidArgument), 2, DFU_STATUS_OK},
        {"the third packet's write fails", SimFault::writeError(), 2, DFU_STATUS_OK},
    };
    const std::string sendFailed = "error 7 10 " + std::to_string(DEVIO_DEVICE_ERROR) + " " +
                                   std::to_string(DFU_DEVICE_ERROR_SEND_FAILED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto main = image(layout::kEntityMain, kPackets);
        SimDfuSettings settings;
        settings.image_size = main.size();
        inBootloader(settings);
        // Packet n goes out as function (n + 1) mod 4 of the bootloader's DFU feature.
        sim->injectNext(c.fault, 1, sim->featureCall(0x00D0, static_cast<int>((c.packet + 1) & 3)));
        EXPECT_EQ(update(main), c.result);
        ASSERT_TRUE(reported(kFailed));
        EXPECT_EQ(statuses(), (std::vector<std::string>{kStarted, kInitiated, sendFailed, kFailed}));
        EXPECT_EQ(progress().size(), c.packet);
        ASSERT_TRUE(sim->waitUntilIdle());
        EXPECT_EQ(dataPackets(), c.packet + 1);
        EXPECT_FALSE(timer(cDevioDevice::kPacketTimer)->active());
        EXPECT_NE(sim->dfuImage(layout::kEntityMain), main);
        again();
    }
}

} // namespace c_devio_device_transfer_test
