#include "app/legacy/DFULite1.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DFUConfiguration.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/Receiver.h"
#include "app/legacy/WirelessDevice.h"
#include "support/SimulatedStreamUpdate.h"

namespace dfu_lite1_test {

using namespace legacy;
using legacytest::EventRecorder;
using testsupport::SimPersonality;
using testsupport::SimulatedReceiver;
using testsupport::SimulatedStreamUpdate;

constexpr int kPid = 0x4071;
constexpr std::uint8_t kMouse = 2;
constexpr std::size_t kThreePackages = 45;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return bytes;
}

// A receiver of the older families with a HID++ 1.0 device in its first slot, whose device object
// is made on that slot; the device's update mode is simulated. Updates start as operation 5, an
// image file given.
class OverTheAir : public testing::Test {
protected:
    OverTheAir() {
        world.clock->expireAtOnce("ping");
        // A device that comes back is asked by the receiver's notification thread while the update
        // may be asking the receiver: the one that waits for the other's request polls the lock in
        // real time, since nothing moves this clock meanwhile.
        world.clock->passInRealTime("command lock");
        deviceSim->setShortRegister(0x0D, {80, 0x00, 0x00}); // a good battery
        update = SimulatedStreamUpdate::install(*deviceSim);
        world.addReceiver(receiverSim->sharedWire());
        EXPECT_EQ(ML_SUCCESS, ML_Initialize(EventRecorder::Callback, &recorder));
        const auto arrivals = recorder.events(ML_EVENT_DEVICE_ARRIVAL);
        receiver = arrivals.empty() ? 0 : arrivals.front().handle;
        // No activity polling: its reads would contend with the update's for the receiver.
        Singleton<CEnumerator>::Instance().ScanActivity(0);
        const DeviceHold hold(receiver);
        auto made = std::make_unique<CWirelessDevice>(dynamic_cast<CReceiver*>(hold.get()), kMouse);
        const std::array<std::uint8_t, 4> record = {0x04, kMouse, kPid & 0xFF, kPid >> 8};
        EXPECT_TRUE(made->Init(1, record.data()));
        CDevice* device = made.get();
        handle = Singleton<CEnumerator>::Instance().AddDevice(std::move(made), 1);
        device->Start();
        std::filesystem::create_directories(m_folder);
    }
    ~OverTheAir() override {
        EXPECT_TRUE(testsupport::eventually([] { return !Singleton<CDFU>::Instance().Busy(); }));
        ML_Deinitialize();
        std::filesystem::remove_all(m_folder);
    }

    // Runs an update of that image to its end; the state it ended in.
    ML_DFUSTATUS run(const std::vector<std::uint8_t>& image) {
        const auto path = (m_folder / "image.bin").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        recorder.clear();
        EXPECT_EQ(ML_ForceDFU(handle, 0, 0, path.c_str(), 0, nullptr), ML_SUCCESS);
        EXPECT_TRUE(testsupport::eventually([&] { return finalState() >= 0 && !Singleton<CDFU>::Instance().Busy(); }));
        return finalState();
    }
    ML_DFUSTATUS finalState() const {
        for (const auto& event : recorder.events(ML_EVENT_DFU_STATUS_CHANGED)) {
            if (event.handle == handle && event.parameter != ML_DFU_INITIATED) {
                return static_cast<ML_DFUSTATUS>(event.parameter);
            }
        }
        return -1;
    }
    std::vector<std::uint64_t> parameters(ML_EVENTTYPE type) const {
        std::vector<std::uint64_t> found;
        for (const auto& event : recorder.events(type)) {
            if (event.handle == handle) {
                found.push_back(event.parameter);
            }
        }
        return found;
    }
    // Uses the receiver's object in the engine's map, held meanwhile.
    void onReceiver(const std::function<void(CReceiver&)>& use) const {
        const DeviceHold hold(receiver);
        auto* held = dynamic_cast<CReceiver*>(hold.get());
        ASSERT_NE(held, nullptr);
        use(*held);
    }
    std::vector<std::uint8_t> receiverEntry() const { return receiverSim->registers().dfu_entry; }
    static std::vector<std::uint8_t> exitCode() { return {kReceiverUpdateExitCode.begin(), kReceiverUpdateExitCode.end()}; }

    legacytest::LegacySurroundings world;
    EventRecorder recorder;
    const std::shared_ptr<SimulatedReceiver> receiverSim = SimulatedReceiver::olderFamily();
    const std::shared_ptr<testsupport::SimulatedHidppDevice> deviceSim =
        receiverSim->place(0, kPid, kMouse, "Kestrel mouse", SimPersonality::Hidpp10);
    std::shared_ptr<SimulatedStreamUpdate> update;
    ML_HANDLE receiver = 0;
    ML_HANDLE handle = 0;

private:
    const std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("over-the-air-" + std::to_string(::getpid()));
};

// Full pieces while their end lies before the image's end, then the rest padded with 0xFF; the
// sequence bit toggles from the start package on; progress stops at 100.
TEST_F(OverTheAir, ImageGoesOutInFifteenBytePackages) {
    const struct {
        std::size_t size;
        std::size_t packages;
        std::size_t points;
    } rows[] = {{30, 2, 2}, {31, 3, 3}, {2999, 200, 100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        update = SimulatedStreamUpdate::install(*deviceSim);
        const auto image = pattern(row.size);
        ASSERT_EQ(run(image), ML_DFU_SUCCEEDED);

        auto sent = image;
        sent.resize(row.packages * CDFULite1::kPacketData, 0xFF);
        EXPECT_EQ(update->image(), sent);
        const auto controls = update->controls();
        ASSERT_EQ(controls.size(), row.packages + 1);
        EXPECT_EQ(controls.front(), CDFULite1::kControlStart);
        for (std::size_t i = 1; i < row.packages; ++i) {
            EXPECT_EQ(controls[i], i % 2 == 1 ? 0x01 : 0x00) << i;
        }
        EXPECT_EQ(controls.back(), CDFULite1::kControlCheck);

        const auto progress = parameters(ML_EVENT_DFU_PROGRESS);
        ASSERT_EQ(progress.size(), row.points);
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i], i + 1);
        }
        EXPECT_EQ(parameters(ML_EVENT_DFU_MILESTONE), (std::vector<std::uint64_t>{0, 2, 3, 4}));
        const std::vector<std::uint8_t> deviceEntry(kDeviceUpdateRegisterCode.begin(), kDeviceUpdateRegisterCode.end());
        EXPECT_EQ(update->entries(), std::vector<std::vector<std::uint8_t>>{deviceEntry});
        EXPECT_EQ(receiverEntry(), exitCode());
        EXPECT_EQ(update->count(CDFULite1::kControlReset), 0u) << "no reset without the silent flag";
    }
}

// How the device's answers end the update: the state it ends in and the restarts counted.
TEST_F(OverTheAir, DeviceAnswersDecideTheOutcome) {
    const struct {
        const char* name;
        std::function<void(SimulatedStreamUpdate&)> script;
        ML_DFUSTATUS state;
        ML_STATUS result; // the update's own
        std::size_t restarts;
    } rows[] = {
        {"one restart request does not count",
         [](SimulatedStreamUpdate& device) { device.answerAt(1, SimulatedStreamUpdate::kRestart); },
         ML_DFU_SUCCEEDED, ML_SUCCESS, 0},
        {"the second one counts",
         [](SimulatedStreamUpdate& device) {
             device.answerAt(1, SimulatedStreamUpdate::kRestart);
             device.answerAt(3, SimulatedStreamUpdate::kRestart);
         },
         ML_DFU_SUCCEEDED, ML_SUCCESS, 1},
        {"more restarts than five",
         [](SimulatedStreamUpdate& device) {
             for (std::size_t package = 1; package <= 23; package += 2) {
                 device.answerAt(package, SimulatedStreamUpdate::kRestart);
             }
         },
         ML_DFU_FAILED, ML_GENERIC_DFU_ERROR, 6},
        {"a check that never passes resets and restarts",
         [](SimulatedStreamUpdate& device) { device.setChecksBeforePass(-1); }, ML_DFU_FAILED,
         ML_GENERIC_DFU_ERROR, 6},
        {"abort", [](SimulatedStreamUpdate& device) { device.answerAt(1, SimulatedStreamUpdate::kAbort); },
         ML_DFU_UNRECOVERABLE, ML_CRITICAL_ERROR, 0},
        {"cancel before a repeat",
         [](SimulatedStreamUpdate& device) {
             device.onPackage(1, [] { Singleton<CDFU>::Instance().SetEvent(DFUWE_CANCEL); });
             device.answerAt(1, SimulatedStreamUpdate::kCheckPassed); // neither taken nor refused: repeated
         },
         ML_DFU_FAILED, ML_GENERIC_DFU_ERROR, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        update = SimulatedStreamUpdate::install(*deviceSim);
        row.script(*update);
        const auto image = pattern(kThreePackages);
        EXPECT_EQ(run(image), row.state);
        EXPECT_EQ(Singleton<CDFU>::Instance().LastResult(), row.result);
        const auto milestones = parameters(ML_EVENT_DFU_MILESTONE);
        EXPECT_EQ(static_cast<std::size_t>(std::count(milestones.begin(), milestones.end(), 10)), row.restarts);
        if (row.state == ML_DFU_SUCCEEDED) {
            EXPECT_EQ(update->image(), image);
        } else {
            EXPECT_GE(update->count(CDFULite1::kControlReset), 1u) << "the recovery resets the device";
        }
        EXPECT_EQ(receiverEntry(), exitCode());
    }
}

TEST_F(OverTheAir, BatteryTooWeakOrChargingStopsBeforeAnythingIsSent) {
    const struct {
        std::vector<std::uint8_t> battery; // register 0x0D: level, -, state
        std::uint64_t check;
    } rows[] = {{{20, 0x00, 0x00}, 1}, {{50, 0x00, 0x50}, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.check);
        deviceSim->setShortRegister(0x0D, row.battery);
        EXPECT_EQ(run(pattern(kThreePackages)), ML_DFU_AVAILABLE);
        EXPECT_EQ(Singleton<CDFU>::Instance().LastResult(), ML_LOW_BATTERY);
        EXPECT_EQ(parameters(ML_EVENT_DFU_BATTERY_CHECK), std::vector<std::uint64_t>{row.check});
        EXPECT_TRUE(update->entries().empty());
        EXPECT_EQ(update->count(CDFULite1::kControlStart), 0u);
    }
}

// The link drops while a package is under way: the package goes again once the link is back within
// the acceptable delay; later, the update fails.
TEST_F(OverTheAir, LinkLostDuringTheTransfer) {
    const struct {
        const char* name;
        bool back;
        ML_DFUSTATUS state;
        ML_STATUS result;
    } rows[] = {{"back in time", true, ML_DFU_SUCCEEDED, ML_SUCCESS},
                {"too late", false, ML_DFU_FAILED, ML_DEVICE_ERROR}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        update = SimulatedStreamUpdate::install(*deviceSim);
        update->onPackage(1, [this] { receiverSim->link(0, false); });
        update->answerAt(1, std::nullopt);
        const auto linkWaits = [this] {
            const auto waits = world.clock->waits("event");
            return std::count(waits.begin(), waits.end(), DefaultTotalAcceptableDelayInMS);
        };
        const auto before = linkWaits();
        const auto image = pattern(kThreePackages);
        const auto path = std::filesystem::temp_directory_path() / ("link-" + std::to_string(::getpid()) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        recorder.clear();
        ASSERT_EQ(ML_ForceDFU(handle, 0, 0, path.c_str(), 0, nullptr), ML_SUCCESS);
        ASSERT_TRUE(testsupport::eventually([&] { return linkWaits() > before; }));
        if (row.back) {
            receiverSim->link(0, true);
        } else {
            world.clock->advance(std::chrono::milliseconds(DefaultTotalAcceptableDelayInMS + 1));
        }
        ASSERT_TRUE(testsupport::eventually([&] { return finalState() >= 0 && !Singleton<CDFU>::Instance().Busy(); }));
        std::filesystem::remove(path);
        EXPECT_EQ(finalState(), row.state);
        EXPECT_EQ(Singleton<CDFU>::Instance().LastResult(), row.result);
        if (row.back) {
            EXPECT_EQ(update->image(), image);
            EXPECT_EQ(update->controls().at(2), update->controls().at(1)) << "the same package again";
        }
        receiverSim->link(0, true);
    }
}

// The engine reports under the handle the worker gives it for its events: the receiver's when it
// works through the receiver, the device's otherwise. The device named is not in the map, so the
// engine stops after its first milestone.
TEST_F(OverTheAir, EventsGoOutUnderTheEventHandle) {
    constexpr ML_HANDLE kAbsent = 0x999;
    const struct {
        const char* name;
        std::uint32_t flags;
        ML_HANDLE target;
    } rows[] = {{"through the receiver", DFUProtocol::kHostMode, receiver}, {"to the device", 0, kAbsent}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CDFULite1 engine(row.flags);
        engine.deviceHandle = kAbsent;
        engine.receiverHandle = receiver;
        engine.targetHandle = row.target;
        recorder.clear();
        EXPECT_EQ(engine.InitializeDFU(), ML_INVALID_HANDLE);
        EXPECT_EQ(recorder.events(ML_EVENT_DFU_MILESTONE),
                  (std::vector<EventRecorder::Event>{
                      {ML_EVENT_DFU_MILESTONE, row.target, CDFULite1::kMilestoneInitialize}}));
    }
}

// A recovery through the receiver, with no device of its own: the receiver is marked while it is
// switched into its update mode, and whatever the outcome the device the receiver records as under
// update leaves the map.
TEST_F(OverTheAir, ARecoveryThroughTheReceiverMarksItAndEndsWithoutTheDeviceItRecords) {
    const auto marked = [this] {
        bool active = false;
        onReceiver([&active](CReceiver& held) { active = held.DFUActivation(); });
        return active;
    };
    onReceiver([this](CReceiver& held) { held.SetDeviceUnderUpdate(handle); });
    recorder.clear();
    ASSERT_EQ(ML_DFUAction(receiver, 3, 1), ML_SUCCESS);
    const auto ackWaits = [this] {
        const auto waits = world.clock->waits("event");
        return std::count(waits.begin(), waits.end(), DefaultMaxDFUAckTimeInMS);
    };
    ASSERT_TRUE(testsupport::eventually([&] { return ackWaits() == 1; }));
    EXPECT_TRUE(marked());
    // The receiver has no device of its own to announce: its acknowledgement never comes.
    world.clock->advance(std::chrono::milliseconds(DefaultMaxDFUAckTimeInMS + 1));
    ASSERT_TRUE(testsupport::eventually([] { return !Singleton<CDFU>::Instance().Busy(); }));
    EXPECT_FALSE(marked());

    // The receiver's update states and the removals, a removal's parameter (the device type) left out.
    std::vector<EventRecorder::Event> told;
    for (const auto& event : recorder.events()) {
        if (event.type == ML_EVENT_DFU_STATUS_CHANGED && event.handle == receiver) {
            told.push_back(event);
        } else if (event.type == ML_EVENT_DEVICE_REMOVAL) {
            told.push_back({event.type, event.handle, 0});
        }
    }
    EXPECT_EQ(told,
              (std::vector<EventRecorder::Event>{{ML_EVENT_DFU_STATUS_CHANGED, receiver, ML_DFU_INITIATED},
                                                 {ML_EVENT_DFU_STATUS_CHANGED, receiver, ML_DFU_FAILED},
                                                 {ML_EVENT_DEVICE_REMOVAL, handle, 0}}));
    ML_DEVICEINFO info;
    EXPECT_EQ(ML_GetDeviceInfo(handle, &info), ML_DEVICE_ERROR);
    onReceiver([](CReceiver& held) { EXPECT_EQ(held.TakeDeviceUnderUpdate(), 0u); });
}

// Reading the version of the device under update without a device of the engine's own: the
// receiver switched into its update mode, the device the receiver records as under update is read,
// the record left for the step that ends the update, and the receiver always let go.
TEST_F(OverTheAir, WithoutADeviceOfItsOwnTheVersionIsReadFromTheDeviceTheReceiverRecords) {
    constexpr ML_HANDLE kUntouched = 0x777;
    constexpr ML_HANDLE kAbsent = 0x999;
    const FirmwareVersion noVersion;
    FirmwareVersion answered;
    answered.major = 0x05;
    answered.minor = 0x12;
    answered.build = 0x0047;
    enum class Recorded { Nothing, TheDevice, TheReceiver, AnAbsentHandle };
    const struct {
        const char* name;
        Recorded recorded;
        bool answersItsVersion;
        ML_STATUS status;
        ML_HANDLE found;
        FirmwareVersion version;
    } rows[] = {
        {"the recorded device answers", Recorded::TheDevice, true, ML_SUCCESS, kUntouched, answered},
        {"the recorded device tells no version", Recorded::TheDevice, false, ML_DEVICE_ERROR, 0, noVersion},
        {"nothing recorded", Recorded::Nothing, true, ML_INVALID_HANDLE, kUntouched, noVersion},
        {"a device gone from the map", Recorded::AnAbsentHandle, true, ML_INVALID_HANDLE, kUntouched, noVersion},
        {"the receiver itself", Recorded::TheReceiver, true, ML_INVALID_HANDLE, kUntouched, noVersion},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ML_HANDLE recorded = row.recorded == Recorded::TheDevice        ? handle
                                   : row.recorded == Recorded::TheReceiver    ? receiver
                                   : row.recorded == Recorded::AnAbsentHandle ? kAbsent
                                                                              : 0;
        onReceiver([recorded](CReceiver& held) { held.SetDeviceUnderUpdate(recorded); });
        // Register 0xF1 by item: 1 major and minor, 2 build; no variant or bootloader items.
        deviceSim->onRegister(0x81, 0xF1, [answers = row.answersItsVersion](const testsupport::Report& request) {
            const std::uint8_t item = request.size() > 4 ? request[4] : 0;
            if (!answers || item > 2) {
                return testsupport::SimReply::fail(3);
            }
            return item == 1 ? testsupport::SimReply::ok({1, 0x05, 0x12}) : testsupport::SimReply::ok({2, 0x00, 0x47});
        });

        CDFULite1 engine(DFUProtocol::kHostMode);
        engine.receiverHandle = receiver;
        FirmwareVersion version;
        ML_HANDLE found = kUntouched;
        ML_STATUS status = ML_GENERIC_DFU_ERROR;
        {
            // Driven outside an operation, as the worker's steps drive it: the receiver's own
            // acknowledgement is the worker's event, given at once.
            const std::lock_guard operation(Singleton<CDFU>::Instance().OperationLock());
            Singleton<CDFU>::Instance().SetEvent(DFUWE_LINKED_FALLBACK);
            status = engine.ReadDUDInfos(&version, &found);
        }
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(found, row.found);
        EXPECT_EQ(version.major, row.version.major);
        EXPECT_EQ(version.minor, row.version.minor);
        EXPECT_EQ(version.build, row.version.build);
        EXPECT_EQ(receiverEntry(), exitCode());
        onReceiver([recorded](CReceiver& held) {
            EXPECT_EQ(held.TakeDeviceUnderUpdate(), recorded);
            EXPECT_FALSE(held.DFUActivation());
        });
    }
}

} // namespace dfu_lite1_test
