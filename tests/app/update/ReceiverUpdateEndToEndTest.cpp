// A receiver of the older families updated through the update API: the older engine takes it into
// the simulated bootloader, writes the HEX image, and the update core waits for the receiver and its
// paired devices to come back before it reports success.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "app/update/DFUApi.h"
#include "support/Eventually.h"
#include "support/ScriptedDeviceRegistry.h"
#include "tests/app/legacy/BootloaderRig.h"
#include "tests/app/update/DfuEventRecorder.h"

namespace receiver_update_end_to_end_test {

using testsupport::eventually;
using updatetest::DfuEventRecorder;
using Bytes = std::vector<std::uint8_t>;

using namespace updatetest::events;
const std::string kHub = "/receiver-hub";
constexpr int kPaired = 2;
// The update core's timer that bounds its wait for a written receiver's return, and that wait.
constexpr int kReturnTimerId = 0;
constexpr int kReceiverReturnMs = 30000;

// The older engine's receiver and its bootloader on the in-memory HID layer; the test thread takes
// the receiver into the bootloader and back as the engine asks.
class ReceiverUpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        world.clock->expireAtOnce("pause");
        // The loop thread asks the returned receiver while the engine's own threads may be asking it:
        // the one that waits for the other's request polls the lock in real time.
        world.clock->passInRealTime("command lock");
        registry->nameReferencesBy([this](const platform::iokit::IOHIDDeviceRef& reference) {
            char path[platform::iokit::kIORegistryPathSize] = {};
            world.layer.IORegistryEntryGetPath(world.layer.IOHIDDeviceGetService(reference),
                                               platform::iokit::kIOServicePlane, path);
            return std::string(path);
        });
        platform::registry::DeviceRegistry::replace(registry);
        testsupport::LegacyReceiverAnswers answers;
        answers.paired = kPaired;
        answers.on_bootloader_entry = [this] { entered = true; };
        receiverSim = testsupport::SimulatedReceiver::legacy(answers);
        receiverNode = world.addReceiver(receiverSim);
        bootloader->setWindow({0x0000, 0x00FF, 0x0080});
        DFU_InitializeDevio();
        ASSERT_EQ(DFU_STATUS_OK, DFU_Initialize(&DfuEventRecorder::onEvent, &DfuEventRecorder::onError, &recorder));
        ASSERT_TRUE(eventually([this] { return recorder.count(kArrival) == 1 && recorder.count(kEnumerated) == 1; }));
        receiver = arrivals().at(0);
    }
    void TearDown() override {
        DFU_Deinitialize(true);
        platform::registry::DeviceRegistry::replace(nullptr);
    }

    std::vector<DFU_DEVICE> arrivals() const {
        std::vector<DFU_DEVICE> found;
        const auto events = recorder.events();
        const auto handles = recorder.handles();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == kArrival) {
                found.push_back(handles[i]);
            }
        }
        return found;
    }
    // The events of one device, in order.
    std::vector<std::string> eventsOf(const DFU_DEVICE& device, bool withProgress = false) const {
        std::vector<std::string> found;
        const auto events = recorder.events();
        const auto handles = recorder.handles();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (handles[i] == device && (withProgress || events[i].rfind("event 6 ", 0) != 0)) {
                found.push_back(events[i]);
            }
        }
        return found;
    }
    std::vector<int> progress() const {
        std::vector<int> found;
        for (const auto& event : eventsOf(receiver, true)) {
            if (event.rfind("event 6 ", 0) == 0) {
                found.push_back(std::stoi(event.substr(8)));
            }
        }
        return found;
    }

    // The receiver leaves for the bootloader once the engine has written its entry code.
    void enterBootloader() {
        ASSERT_TRUE(eventually([this] { return entered.load(); }));
        receiverSim->waitUntilIdle();
        world.layer.remove_node(receiverNode);
        testsupport::SimConfig config;
        config.personality = testsupport::SimPersonality::Bootloader;
        bootloaderSim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        bootloaderSim->setBootloader(bootloader);
        bootloaderSim->onUnanswered([clock = world.clock] { clock->expireNextWaitOfThisThread(); });
        bootloaderSim->onLeave([this] { left = true; });
        auto properties = testsupport::InMemoryHidLayer::hidpp_properties(legacytest::kDirectBootloaderPid);
        properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
        properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = 32L;
        properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = 32L;
        bootloaderNode = world.layer.add_node("sim://legacy/bootloader", std::move(properties), bootloaderSim);
    }
    // Once the bootloader has left and the update core has heard of the engine's success (it then
    // waits for the receiver's return), the receiver comes back with its paired devices held. A real
    // receiver takes far longer to restart than the engine takes to report.
    void comeBack() {
        ASSERT_TRUE(eventually([this] { return left.load(); }));
        ASSERT_TRUE(eventually([this] { return waitsForTheReceiver(); })) << "the engine's success heard";
        bootloaderSim->waitUntilIdle();
        world.layer.remove_node(bootloaderNode);
        testsupport::LegacyReceiverAnswers answers;
        answers.paired = kPaired;
        answers.major = 0x12;
        answers.minor = 0x0A;
        registry->returnReceiver("sim://legacy/2", kHub, kPaired, false);
        returnedNode = world.addReceiver(testsupport::SimulatedReceiver::legacy(answers));
    }

    bool waitsForTheReceiver() const { return world.clock->startedFor(kReturnTimerId, kReceiverReturnMs); }

    legacytest::LegacySurroundings world;
    std::shared_ptr<testsupport::ScriptedDeviceRegistry> registry =
        std::make_shared<testsupport::ScriptedDeviceRegistry>();
    const std::shared_ptr<testsupport::SimulatedBootloader> bootloader =
        std::make_shared<testsupport::SimulatedBootloader>(testsupport::SimBootloaderKind::Direct);
    std::shared_ptr<testsupport::SimulatedHidppDevice> receiverSim;
    std::shared_ptr<testsupport::SimulatedHidppDevice> bootloaderSim;
    devio::IOHIDDeviceRef receiverNode;
    devio::IOHIDDeviceRef bootloaderNode;
    devio::IOHIDDeviceRef returnedNode;
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    DfuEventRecorder recorder;
    DFU_DEVICE receiver;
};

TEST_F(ReceiverUpdateEndToEnd, TheReceiverIsWrittenAndReportedOnceItAndItsPairedDevicesAreBack) {
    const auto lines = legacytest::Lines(0x0000, 8);
    std::string hex = legacytest::HexText(lines);
    ASSERT_EQ(DFU_STATUS_OK, DFU_UpdateReceiverFW(receiver, hex.data(), static_cast<int>(hex.size()), nullptr, 0,
                                                  nullptr, 0, 0, 0, 0, false, false));
    enterBootloader();
    ASSERT_TRUE(eventually([this] { return arrivals().size() == 2; })) << "the bootloader announced";
    const auto bootloaderDevice = arrivals().at(1);
    DFU_DEVICEINFO info;
    ASSERT_EQ(DFU_STATUS_OK, DFU_GetDeviceInfo(bootloaderDevice, &info));
    EXPECT_TRUE(info.isBootloader);

    comeBack();
    ASSERT_TRUE(eventually([this] { return arrivals().size() == 3; })) << "the receiver announced again";
    EXPECT_EQ(0u, recorder.count(kSucceeded)) << "not before its paired devices";
    registry->releasePairedDevices();
    ASSERT_TRUE(eventually([this] { return recorder.count(kSucceeded) == 1; }));
    ASSERT_TRUE(eventually([this] { return eventsOf(receiver).size() == 5; }));

    EXPECT_EQ((std::vector<std::string>{kArrival, kMainStarted, kInitiated, kSucceeded, kRemoval}), eventsOf(receiver));
    EXPECT_EQ((std::vector<std::string>{kArrival, kRemoval}), eventsOf(bootloaderDevice));
    EXPECT_EQ(std::vector<std::string>{kArrival}, eventsOf(arrivals().at(2)));
    const auto steps = progress();
    EXPECT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_THAT(steps, testing::Each(testing::Le(100)));
    EXPECT_EQ(0u, recorder.count(kFailed));

    Bytes expected;
    for (const auto& [address, bytes] : lines) {
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(expected, bootloader->flash(0x0000, expected.size()));
    EXPECT_EQ(Bytes(0x80 - expected.size() % 0x80, testsupport::SimulatedBootloader::kErased),
              bootloader->flash(static_cast<std::uint16_t>(expected.size()), 0x80 - expected.size() % 0x80));
}

TEST_F(ReceiverUpdateEndToEnd, ASilentBootloaderEndsTheUpdateFailed) {
    bootloader->addFault({testsupport::SimBootloaderFault::Kind::Silent, std::nullopt, std::nullopt, 0});
    std::string hex = legacytest::HexText(legacytest::Lines(0x0000, 2));
    ASSERT_EQ(DFU_STATUS_OK, DFU_UpdateReceiverFW(receiver, hex.data(), static_cast<int>(hex.size()), nullptr, 0,
                                                  nullptr, 0, 0, 0, 0, false, false));
    enterBootloader();
    // The receiver stays in its bootloader: its removal follows the failure.
    ASSERT_TRUE(eventually([this] { return eventsOf(receiver).size() == 5; }));
    EXPECT_EQ((std::vector<std::string>{kArrival, kMainStarted, kInitiated, kFailed, kRemoval}), eventsOf(receiver));
    EXPECT_EQ(0u, recorder.count(kSucceeded));
    EXPECT_EQ(Bytes(16, testsupport::SimulatedBootloader::kOldContent), bootloader->flash(0x0000, 16));
}

} // namespace receiver_update_end_to_end_test
