// The older engine's receivers through the update API: their wrappers, the events the provider
// makes of the engine's, the wait for a receiver that comes back after its update, and the
// temporary files an update hands the engine. The engine and the device registry are scripted;
// timers are fake.

#include "app/update/cMLDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "app/update/DFUApi.h"
#include "app/update/cDFUDeviceProvider.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/InMemoryHidLayer.h"
#include "support/ScriptedDeviceRegistry.h"
#include "tests/app/update/DfuEventRecorder.h"
#include "tests/app/update/ScriptedMLEngine.h"
#include "tests/devio/Source/Logging/LogLines.h"

namespace c_ml_device_test {

using testsupport::eventually;
using updatetest::DfuEventRecorder;
using updatetest::ScriptedMLEngine;

using namespace updatetest::events;

// Handle of the receiver that is updated, and the handle it comes back under after its restart.
constexpr ML_HANDLE kReceiver = 0x100;
constexpr ML_HANDLE kReturned = 0x200;
// Only the low 16 bits, 0xFF49, show up as the wrapper's pid.
constexpr std::uint32_t kModelId = 0x046DFF49;
// Both values are checked against the fake timer's starts. The first is the wait begun by a
// success; the second is the wait begun once the receiver is back.
constexpr int kReturnMs = 30000;
constexpr int kPairedMs = 15000;

// Builds the engine's record for one device. snprintf cuts each text to its field and always ends
// it with a terminator, so a long text cannot spill into the next field. The defaults are texts
// that parse, giving version 0x1210 and build 0x32 for the firmware, and 0x1 and 0x15 for the
// bootloader.
ML_DEVICEINFO record(std::uint32_t type, const char* fw = "RCV_012_010_00032", const char* blfw = "BL_001_015") {
    ML_DEVICEINFO info{};
    info.DevType = type;
    info.ModelID = kModelId;
    std::snprintf(info.FW, sizeof info.FW, "%s", fw);
    std::snprintf(info.BLFW, sizeof info.BLFW, "%s", blfw);
    return info;
}

// Counts the lines of the "dfu" log instance that contain the text. A line holding the text twice
// still counts once. It depends on SetUp unbuffering the log, so that a line is already there when
// the test looks.
std::size_t traced(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// True for any path stat can reach, whatever kind of file it is. It is used to see whether the
// copies handed to the engine are still on disk.
bool exists(const std::string& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0;
}

// Fields are hex and are packed as version = first field << 8 | second, with the low 16 bits kept.
// For example "012" and "010" give 0x1210, and "1ff" and "fff" give 0x1FFFF, kept as 0xFFFF. The
// prefix keeps at most three characters. A non-hex digit, an empty field, a missing separator, too
// few fields or too many fields all fail the parse.
TEST(FormatFwInfoTest, ParsesTheEnginesTextsAndLeavesTheRecordAloneOtherwise) {
    const struct {
        const char* text;
        bool parsed;
        const char* prefix;
        std::uint16_t version;
        std::uint16_t build;
    } rows[] = {
        {"RCV_012_010_00032", true, "RCV", 0x1210, 0x32},
        {"BL_001_015", true, "BL", 0x1, 0x15},
        {"ABCD_1_2_3", true, "ABC", 0x102, 0x3},
        {"xyz_1ff_fff_123456", true, "xyz", 0xFFFF, 0x3456}, // low 16 bits kept
        {"ABC_0G_1_2", false, "", 0, 0},
        {"ABC__1_2", false, "", 0, 0},
        {"no separator", false, "", 0, 0},
        {"", false, "", 0, 0},
        {"A_1", false, "", 0, 0},
        {"A_1_2_3_4", false, "", 0, 0},
    };
    // Every row starts from the same known values. That way a failed parse can be seen to leave
    // the whole record untouched, and type and rdnf are never written even by a successful parse.
    for (const auto& row : rows) {
        DFU_FWINFO info{};
        info.type = 7;
        info.rdnf = 9;
        std::memcpy(info.prefix, "old", 4);
        info.version = 0xAAAA;
        info.build = 0xBBBB;
        // An ASSERT inside the loop ends the whole test at the first row whose result differs, not
        // just that row.
        ASSERT_EQ(row.parsed, cMLDevice::FormatFwInfo(std::string(row.text), info)) << row.text;
        EXPECT_STREQ(row.parsed ? row.prefix : "old", info.prefix) << row.text;
        EXPECT_EQ(row.parsed ? row.version : 0xAAAA, info.version) << row.text;
        EXPECT_EQ(row.parsed ? row.build : 0xBBBB, info.build) << row.text;
        EXPECT_EQ(7, info.type);
        EXPECT_EQ(9, info.rdnf);
    }
    DFU_FWINFO wide{};
    // The wide overload narrows each character to its low byte. U+0143 gives 0x43, and the rest of
    // the text parses as in the narrow case.
    ASSERT_TRUE(cMLDevice::FormatFwInfo(std::wstring(L"R\u0143V_012_010_00032"), wide));
    EXPECT_EQ(std::string("R") + static_cast<char>(0x43) + "V", wide.prefix); // the low byte of each character
    EXPECT_EQ(0x1210, wide.version);
}

// The provider runs its loop; the engine and registry are the test's.
class ReceiverBridgeTest : public ::testing::Test {
protected:
    // Order matters here. The scripted engine, the registry and the fake clock must be in place
    // before the provider starts, or it would take the real ones. Timer 0 only exists once start()
    // has run the provider.
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        IMLEngine::replace(engine);
        platform::registry::DeviceRegistry::replace(registry);
        clock = testsupport::FakeDeviceClock::install();
        DFU_InitializeDevio();
        start();
        timer = clock->timer(0);
        ASSERT_NE(nullptr, timer);
    }
    void TearDown() override {
        // The provider is stopped before the engine and registry it holds are taken away.
        DFU_Deinitialize(true);
        platform::registry::DeviceRegistry::replace(nullptr);
        IMLEngine::replace(nullptr);
        testsupport::FakeDeviceClock::uninstall();
    }
    // Clears the recorder before and after waiting for the first enumeration. Each test then sees
    // only its own events.
    void start() {
        recorder.clear();
        ASSERT_EQ(DFU_Initialize(&DfuEventRecorder::onEvent, &DfuEventRecorder::onError, &recorder), DFU_STATUS_OK);
        ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
        recorder.clear();
    }
    // Raises an event, then one more the loop handles after it, so that both have been handled.
    void raise(ML_HANDLE handle, ML_EVENTTYPE type, std::uint64_t parameter) {
        engine->raise(handle, type, parameter);
        settle();
    }
    // The provider's loop handles engine events in order. So the extra enumeration-complete mark,
    // once seen, proves that every event raised before it was handled. Counting from the current
    // total keeps earlier marks from satisfying the wait.
    void settle() {
        const auto before = recorder.count(kEnumerated);
        engine->raise(0, ML_EVENT_ENUMERATION_COMPLETE, 0);
        ASSERT_TRUE(eventually([&] { return recorder.count(kEnumerated) == before + 1; }));
    }
    // The events other than the settling marks.
    std::vector<std::string> events() const {
        std::vector<std::string> found;
        for (const auto& event : recorder.events()) {
            if (event != kEnumerated) {
                found.push_back(event);
            }
        }
        return found;
    }
    // The engine learns the record, the native device and the paired count before the arrival is
    // raised. The wrapper is then looked up by its engine handle. A null result means the provider
    // made no wrapper, as for a device that is neither a receiver nor a bootloader.
    DFU_DEVICE arrive(ML_HANDLE handle, ML_DEVICEINFO info, platform::iokit::IOHIDDeviceRef native = {},
                      int paired = -1) {
        engine->know(handle, {info, std::move(native), paired});
        raise(handle, ML_EVENT_DEVICE_ARRIVAL, 0);
        for (const auto& device : cDFUDeviceProvider::Instance().mlDevices()) {
            if (device->isMLDevice(handle)) {
                return device;
            }
        }
        return nullptr;
    }
    // A receiver whose update the engine reported successful.
    DFU_DEVICE updated() {
        auto receiver = arrive(kReceiver, record(ML_DEVTYPE_RECEIVER));
        raise(kReceiver, ML_EVENT_DFU_STATUS_CHANGED, ML_DFU_SUCCEEDED);
        raise(kReceiver, ML_EVENT_DEVICE_REMOVAL, 0);
        recorder.clear();
        return receiver;
    }
    // The receiver is back with its hub; `paired` devices are expected.
    DFU_DEVICE comeBack(int paired, int pairedBack, bool atOnce, const std::string& hub = "/hub") {
        auto native = std::make_shared<platform::iokit::IOHIDDevice>();
        registry->returnReceiver(registry->keyOf(native), hub, pairedBack, atOnce);
        return arrive(kReturned, record(ML_DEVTYPE_RECEIVER), native, paired);
    }

    std::shared_ptr<ScriptedMLEngine> engine = std::make_shared<ScriptedMLEngine>();
    std::shared_ptr<testsupport::ScriptedDeviceRegistry> registry =
        std::make_shared<testsupport::ScriptedDeviceRegistry>();
    testsupport::InMemoryHidLayer& layer = testsupport::InMemoryHidLayer::installed();
    std::shared_ptr<testsupport::FakeDeviceClock> clock;
    std::shared_ptr<testsupport::FakeTimer> timer;
    DfuEventRecorder recorder;
};

// The expected version text shows the hex digits of each field: 0x12, 0x10 and 0x32 give
// "12.10.32". A firmware text that does not parse still gets a wrapper, with an empty version.
TEST_F(ReceiverBridgeTest, OnlyReceiversAndTheirBootloadersBecomeDevices) {
    const struct {
        std::uint32_t type;
        const char* fw;
        bool wrapped;
        const char* version;
    } rows[] = {{ML_DEVTYPE_RECEIVER, "RCV_012_010_00032", true, "12.10.32"},
                {ML_DEVTYPE_DFU, "BOT_003_001_00007", true, "3.1.7"},
                {ML_DEVTYPE_RECEIVER, "unparsed", true, ""},
                {2, "MSE_001_002_00003", false, ""}};
    ML_HANDLE handle = 0x10;
    for (const auto& row : rows) {
        recorder.clear();
        const auto device = arrive(++handle, record(row.type, row.fw));
        ASSERT_EQ(row.wrapped, device != nullptr) << row.fw;
        if (!row.wrapped) {
            EXPECT_TRUE(events().empty());
            continue;
        }
        EXPECT_EQ(std::vector<std::string>{kArrival}, events());
        EXPECT_EQ(device, recorder.handles().front());
        DFU_DEVICEINFO info;
        ASSERT_EQ(DFU_STATUS_OK, DFU_GetDeviceInfo(device, &info));
        EXPECT_EQ(DFU_TRANSPORT_USB, info.transport);
        EXPECT_EQ(0xFF49u, info.pid);
        EXPECT_EQ(2u, info.fwEntityCount);
        EXPECT_TRUE(info.isConnected);
        EXPECT_EQ(row.type == ML_DEVTYPE_DFU, info.isBootloader);
        EXPECT_STREQ(row.version, info.fwVersion);
        EXPECT_EQ(0u, info.unitId);
        EXPECT_EQ(-1, info.lastUpdatedEntity);
        EXPECT_EQ(-1, info.dfuControlTimeout);
        // These wrappers refuse the generic update and cancel calls. Receiver firmware goes
        // through DFU_UpdateReceiverFW instead.
        EXPECT_EQ(DFU_STATUS_NOT_SUPPORTED, DFU_UpdateDeviceFW(device, nullptr, 0, nullptr, 0, 0, 0, 0, false, false));
        EXPECT_EQ(DFU_STATUS_NOT_SUPPORTED, DFU_CancelDeviceUpdate(device));
    }
    recorder.clear();
    // Neither the unknown arrival nor the device of type 2, which got no wrapper, produces an
    // event. Only the removal of 0x12 is told.
    raise(0x999, ML_EVENT_DEVICE_ARRIVAL, 0); // unknown to the engine
    raise(0x12, ML_EVENT_DEVICE_REMOVAL, 0);
    EXPECT_EQ(std::vector<std::string>{kRemoval}, events());
}

// Index 0 is the firmware and index 1 is the bootloader; index 2 is out of range.
TEST_F(ReceiverBridgeTest, FirmwareInfoIsAskedOfTheEngineEachTime) {
    const auto device = arrive(kReceiver, record(ML_DEVTYPE_RECEIVER));
    const struct {
        int index;
        DFU_STATUS status;
        const char* prefix;
        std::uint16_t version;
        std::uint16_t build;
    } rows[] = {{0, DFU_STATUS_OK, "RCV", 0x1210, 0x32}, {1, DFU_STATUS_OK, "BL", 0x1, 0x15},
                {2, DFU_STATUS_INVALID_PARAM, "", 0, 0}};
    for (const auto& row : rows) {
        DFU_FWINFO info;
        ASSERT_EQ(row.status, DFU_GetFwInfo(device, row.index, &info)) << row.index;
        EXPECT_STREQ(row.prefix, info.prefix);
        EXPECT_EQ(row.version, info.version);
        EXPECT_EQ(row.build, info.build);
    }
    // The wrapper keeps no copy of the record. A record that no longer parses, or a handle the
    // engine has forgotten, gives NO_FW_INFO on the next call.
    engine->know(kReceiver, {record(ML_DEVTYPE_RECEIVER, "bad"), {}, -1});
    DFU_FWINFO info;
    EXPECT_EQ(DFU_STATUS_NO_FW_INFO, DFU_GetFwInfo(device, 0, &info));
    engine->forget(kReceiver);
    EXPECT_EQ(DFU_STATUS_NO_FW_INFO, DFU_GetFwInfo(device, 0, &info));
}

// After an update has been initiated, failed, unrecoverable and up to date all end it as failed,
// and a repeated up to date adds no second failure. An up to date with no update started is only a
// refresh and tells nothing. Each row uses a fresh receiver, so no row's update is still running
// in the next.
TEST_F(ReceiverBridgeTest, TheEnginesStatusesBecomeUpdateStatuses) {
    const struct {
        std::vector<ML_DFUSTATUS> statuses;
        std::vector<std::string> expected;
    } rows[] = {
        {{ML_DFU_INITIATED}, {kMainStarted, kInitiated}},
        {{ML_DFU_INITIATED, ML_DFU_FAILED}, {kMainStarted, kInitiated, kFailed}},
        {{ML_DFU_INITIATED, ML_DFU_UNRECOVERABLE}, {kMainStarted, kInitiated, kFailed}},
        {{ML_DFU_INITIATED, ML_DFU_UPTODATE}, {kMainStarted, kInitiated, kFailed}},
        {{ML_DFU_INITIATED, ML_DFU_UPTODATE, ML_DFU_UPTODATE}, {kMainStarted, kInitiated, kFailed}},
        {{ML_DFU_UPTODATE}, {}}, // a refresh
        {{ML_DFU_AVAILABLE, ML_DFU_UNKNOWN, ML_DFU_NEWER_SW_NEEDED}, {}},
    };
    ML_HANDLE handle = 0x10;
    for (const auto& row : rows) {
        arrive(++handle, record(ML_DEVTYPE_RECEIVER));
        recorder.clear();
        for (const auto status : row.statuses) {
            raise(handle, ML_EVENT_DFU_STATUS_CHANGED, static_cast<std::uint64_t>(status));
        }
        EXPECT_EQ(row.expected, events()) << "row with handle " << handle;
    }
    // The two rows that end an initiated update with up to date log this line twice in total.
    EXPECT_EQ(2u, traced("nothing was written"));
    recorder.clear();
    // Only progress for a wrapped handle is passed on, as event 6 with its percentage. Progress
    // for an unknown handle and wireless status events are dropped.
    raise(handle, ML_EVENT_DFU_PROGRESS, 42);
    raise(0x999, ML_EVENT_DFU_PROGRESS, 43);
    raise(handle, ML_EVENT_WIRELESS_STATUS, 1);
    EXPECT_EQ(std::vector<std::string>{"event 6 42"}, events());
}

// A success is not told at once. The receiver's removal is held back and the return timer starts,
// so that the receiver can come back first.
TEST_F(ReceiverBridgeTest, SuccessWaitsForTheReceiverAndIgnoresItsRemoval) {
    const auto receiver = updated();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(std::vector<int>{kReturnMs}, timer->starts());
    EXPECT_EQ(1u, traced("ML DFU succeeded for device"));

    // No receiver back: the timer ends the wait.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(eventually([this] { return events().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{kSucceeded, kRemoval}), events());
    EXPECT_EQ(receiver, recorder.handles().at(0));
    EXPECT_EQ(1u, traced("onTimerEvent timeout for device"));
    // The receiver leaves the list right after its removal was told.
    EXPECT_TRUE(eventually([] { return cDFUDeviceProvider::Instance().mlDevices().empty(); }));
}

// Each row uses its own hub path, so the registry's entries for one row cannot satisfy the next.
TEST_F(ReceiverBridgeTest, TheWaitEndsWhenThePairedDevicesAreBack) {
    const struct {
        const char* name;
        int paired;   // the count the engine tells
        int back;     // paired devices the registry shows
        bool atOnce;  // already back at arming
    } rows[] = {{"none paired", 0, 0, true}, {"all back at arming", 2, 2, true}, {"back later", 2, 2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto old = updated();
        const auto back = comeBack(row.paired, row.back, row.atOnce, std::string("/hub/") + row.name);
        ASSERT_NE(nullptr, back);
        if (!row.atOnce) {
            // So far only the returned receiver's arrival is told, and the paired wait of
            // kPairedMs has started.
            EXPECT_EQ(std::vector<std::string>{kArrival}, events());
            EXPECT_EQ(kPairedMs, timer->starts().back());
            // A device under another hub, and one of the two paired devices, are not enough: the
            // timer keeps running.
            registry->add("/elsewhere/device", "/elsewhere"); // not paired to the hub: does not count
            registry->releasePairedDevices(1);
            settle();
            EXPECT_EQ(std::vector<std::string>{kArrival}, events());
            EXPECT_TRUE(timer->active());
            registry->releasePairedDevices();
            settle();
        }
        // When everything is back at arming, the held success and removal come before the new
        // arrival. When the paired devices come back later, the arrival is told first. In both
        // cases the success is told last of the two held events, then the removal.
        EXPECT_EQ((std::vector<std::string>{row.atOnce ? kSucceeded : kArrival, row.atOnce ? kRemoval : kSucceeded,
                                            row.atOnce ? kArrival : kRemoval}),
                  events());
        const auto handles = recorder.handles();
        // In the first case the old receiver is the first handle told. In the later case it is the
        // returned receiver, whose arrival came first.
        EXPECT_EQ(row.atOnce ? old : back, handles.at(0));
        EXPECT_FALSE(timer->active());
        EXPECT_EQ(0u, registry->liveWatches());
        const auto kept = cDFUDeviceProvider::Instance().mlDevices();
        EXPECT_EQ(std::vector<DFU_DEVICE>{back}, std::vector<DFU_DEVICE>(kept.begin(), kept.end()));
        // Removes the returned receiver so the next row starts with an empty list.
        raise(kReturned, ML_EVENT_DEVICE_REMOVAL, 0);
        recorder.clear();
    }
}

// The receiver can restart faster than the engine tells its success: back before it, it is only
// announced, and the wait for its paired devices starts with the success.
TEST_F(ReceiverBridgeTest, AReceiverBackBeforeTheSuccessIsWaitedForFromTheSuccessOn) {
    // Nothing is armed while the update is only initiated: no watch is made for the receiver that
    // is already back.
    const auto old = arrive(kReceiver, record(ML_DEVTYPE_RECEIVER));
    raise(kReceiver, ML_EVENT_DFU_STATUS_CHANGED, ML_DFU_INITIATED);
    const auto back = comeBack(2, 2, false);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0u, registry->liveWatches());
    recorder.clear();

    // The success of the old receiver arms the paired wait at once, with one registry watch, since
    // the receiver is already back.
    raise(kReceiver, ML_EVENT_DFU_STATUS_CHANGED, ML_DFU_SUCCEEDED);
    raise(kReceiver, ML_EVENT_DEVICE_REMOVAL, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(kPairedMs, timer->starts().back());
    EXPECT_EQ(1u, registry->liveWatches());
    registry->releasePairedDevices();
    settle();
    EXPECT_EQ((std::vector<std::string>{kSucceeded, kRemoval}), events());
    // Handles line up with all recorded events, settling marks included. So the position of the
    // success is looked up in the unfiltered list.
    const auto all = recorder.events();
    const auto succeeded = std::find(all.begin(), all.end(), kSucceeded);
    ASSERT_NE(all.end(), succeeded);
    EXPECT_EQ(old, recorder.handles().at(static_cast<std::size_t>(succeeded - all.begin())));
    EXPECT_FALSE(timer->active());
    const auto kept = cDFUDeviceProvider::Instance().mlDevices();
    EXPECT_EQ(std::vector<DFU_DEVICE>{back}, std::vector<DFU_DEVICE>(kept.begin(), kept.end()));
}

TEST_F(ReceiverBridgeTest, AGoneHubOrAFailedArmingEndsTheWaitWithSuccess) {
    updated();
    comeBack(2, 2, false);
    // The hub leaving the registry ends the wait as a success. The timer is stopped.
    registry->remove("/hub");
    settle();
    EXPECT_EQ((std::vector<std::string>{kArrival, kSucceeded, kRemoval}), events());
    EXPECT_FALSE(timer->active());

    // A receiver without a hub in the registry cannot be watched for.
    raise(kReturned, ML_EVENT_DEVICE_REMOVAL, 0);
    // Nothing is scripted for this native device, so no hub is found. The wait ends with the
    // success right away, before the new arrival is told.
    updated();
    arrive(kReturned, record(ML_DEVTYPE_RECEIVER), std::make_shared<platform::iokit::IOHIDDevice>(), 2);
    EXPECT_EQ((std::vector<std::string>{kSucceeded, kRemoval, kArrival}), events());
}

TEST_F(ReceiverBridgeTest, ASecondSuccessReplacesTheFirst) {
    // The second receiver is known before the first one's update succeeds. Its own success takes
    // over the pending wait, so the first one's success is never told.
    const auto second = arrive(0x300, record(ML_DEVTYPE_RECEIVER));
    const auto first = updated();
    raise(0x300, ML_EVENT_DFU_STATUS_CHANGED, ML_DFU_SUCCEEDED);
    EXPECT_TRUE(events().empty());
    raise(kReceiver, ML_EVENT_DEVICE_REMOVAL, 0); // no longer pending: its removal is told
    // Each success started the return timer again.
    EXPECT_EQ((std::vector<int>{kReturnMs, kReturnMs}), timer->starts());
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(eventually([this] { return events().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{kRemoval, kSucceeded, kRemoval}), events());
    std::vector<DFU_DEVICE> told;
    // Null handles are left out before the remaining handles are compared.
    for (const auto& handle : recorder.handles()) {
        if (handle) {
            told.push_back(handle);
        }
    }
    EXPECT_EQ((std::vector<DFU_DEVICE>{first, second, second}), told);
}

TEST_F(ReceiverBridgeTest, APassEndingDuringTheWaitEndsItQuietly) {
    updated();
    comeBack(2, 2, false);
    recorder.clear();
    // Ending the pass stops the timer and drops the registry watch while the wait is still
    // running.
    ASSERT_EQ(DFU_STATUS_OK, DFU_Deinitialize(false));
    EXPECT_FALSE(timer->active());
    EXPECT_EQ(0u, registry->liveWatches());
    start();
    // After the restart, neither the paired devices coming back nor a late timer callback with id
    // 0 tells the old success.
    registry->releasePairedDevices();
    timer->fireWithId(0);
    settle();
    EXPECT_TRUE(events().empty());
    // A receiver arriving now is only announced.
    arrive(0x400, record(ML_DEVTYPE_RECEIVER), std::make_shared<platform::iokit::IOHIDDevice>(), 2);
    EXPECT_EQ(std::vector<std::string>{kArrival}, events());
    EXPECT_EQ(0u, registry->liveWatches());
}

// The image and signature reach the engine as private files under the temporary folder, removed
// when the update ends or the engine refuses it.
class ReceiverFilesTest : public ReceiverBridgeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReceiverFilesTest, TheEngineGetsExactCopiesThatGoWhenTheUpdateEnds) {
    // The temporary folder is expected to be /tmp when TMPDIR is unset or empty, and the scratch
    // folder when it is set.
    std::string folder = "/tmp";
    const std::string mode = GetParam();
    char scratch[] = "/tmp/receiver-files-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(scratch));
    if (mode == "unset") {
        ::unsetenv("TMPDIR");
    } else if (mode == "empty") {
        ::setenv("TMPDIR", "", 1);
    } else {
        ::setenv("TMPDIR", scratch, 1);
        folder = scratch;
    }
    std::string image = "IMAGE\0BYTES\xff\n";
    image.push_back('\0');
    // The signature holds all 256 byte values once each. A copy that changes, drops or stops at
    // any byte would then differ.
    std::string signature(256, '\0');
    for (std::size_t i = 0; i < signature.size(); ++i) {
        signature[i] = static_cast<char>(i);
    }
    const auto device = arrive(kReceiver, record(ML_DEVTYPE_RECEIVER));

    const struct {
        const char* name;
        std::vector<ML_DFUSTATUS> end; // empty: the engine refuses
        bool withSignature;
    } rows[] = {{"failed", {ML_DFU_INITIATED, ML_DFU_FAILED}, true},
                {"unrecoverable", {ML_DFU_INITIATED, ML_DFU_UNRECOVERABLE}, true},
                {"up to date", {ML_DFU_INITIATED, ML_DFU_UPTODATE}, false},
                {"succeeded", {ML_DFU_INITIATED, ML_DFU_SUCCEEDED}, true},
                {"refused", {}, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An engine error stands for a refusal: the call returns FAILED, but the engine's call is
        // still recorded.
        engine->forceResult = row.end.empty() ? ML_DEVICE_ERROR : ML_SUCCESS;
        const auto status = DFU_UpdateReceiverFW(device, image.data(), static_cast<int>(image.size()),
                                                 row.withSignature ? signature.data() : nullptr,
                                                 row.withSignature ? static_cast<int>(signature.size()) : 0, nullptr,
                                                 0, 1, 2, 3, true, true);
        EXPECT_EQ(row.end.empty() ? DFU_STATUS_FAILED : DFU_STATUS_OK, status);
        const auto force = engine->forces().back();
        EXPECT_EQ(kReceiver, force.handle);
        EXPECT_EQ(1, force.silent);
        EXPECT_EQ(0, force.forceOldest);
        EXPECT_EQ(0, force.forceCrash);
        // Both copies are created under the chosen folder and are readable and writable by their
        // owner alone (0600).
        EXPECT_EQ(folder + "/", force.imagePath.substr(0, folder.size() + 1));
        EXPECT_EQ(image, force.image);
        EXPECT_EQ(0600, force.imageMode);
        if (row.withSignature) {
            EXPECT_EQ(signature, force.signature);
            EXPECT_EQ(0600, force.signatureMode);
        } else {
            EXPECT_TRUE(force.signaturePath.empty());
        }
        // While an accepted update runs, the image copy is still on disk for the engine to read.
        if (!row.end.empty()) {
            EXPECT_TRUE(exists(force.imagePath));
        }
        for (const auto status : row.end) {
            raise(kReceiver, ML_EVENT_DFU_STATUS_CHANGED, static_cast<std::uint64_t>(status));
        }
        // Any of the ending statuses, and a refusal, remove both copies.
        EXPECT_FALSE(exists(force.imagePath));
        EXPECT_FALSE(row.withSignature && exists(force.signaturePath));
    }
    ::rmdir(scratch);
}

// Runs the file test once for each TMPDIR setting named in the test.
INSTANTIATE_TEST_SUITE_P(TemporaryFolder, ReceiverFilesTest, ::testing::Values("unset", "empty", "set"));

TEST_F(ReceiverBridgeTest, AnUpdateWithoutImageOrFilesIsRefusedBeforeTheEngine) {
    const auto device = arrive(kReceiver, record(ML_DEVTYPE_RECEIVER));
    char image[] = "x";
    // A null image and a zero length are refused as invalid parameters. A folder where no file can
    // be created makes the call fail. None of the three reaches the engine.
    EXPECT_EQ(DFU_STATUS_INVALID_PARAM, DFU_UpdateReceiverFW(device, nullptr, 1, nullptr, 0, nullptr, 0, 0, 0, 0, false, false));
    EXPECT_EQ(DFU_STATUS_INVALID_PARAM, DFU_UpdateReceiverFW(device, image, 0, nullptr, 0, nullptr, 0, 0, 0, 0, false, false));
    ::setenv("TMPDIR", "/nonexistent-folder-for-receiver-files", 1);
    EXPECT_EQ(DFU_STATUS_FAILED, DFU_UpdateReceiverFW(device, image, 1, nullptr, 0, nullptr, 0, 0, 0, 0, false, false));
    EXPECT_TRUE(engine->forces().empty());
}

} // namespace c_ml_device_test
