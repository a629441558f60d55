#include "app/legacy/DFU.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BootloaderRig.h"
#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "MapDevice.h"
#include "ScriptedProtocol.h"
#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/Client.h"
#include "app/legacy/DFUFactory.h"
#include "app/legacy/DFUPureHid.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/MLLogger.h"
#include "platform/folders/UserFolders.h"
#include "support/ScriptedFirmwareRepository.h"

namespace dfu_worker_test {

using namespace legacy;
using legacytest::EventRecorder;
using legacytest::MapDevice;
using legacytest::ScriptedEngines;
using legacytest::ScriptedProtocol;
using testsupport::ScriptedFirmwareRepository;
using Event = EventRecorder::Event;

constexpr ML_HANDLE kAbsent = 0x1234;
constexpr const char* kOfferedVersion = "RQR_012_002_00040";

CDFU& worker() {
    return Singleton<CDFU>::Instance();
}
CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ML_DFUSTATUS state_of(ML_HANDLE handle) {
    ML_DEVICEINFO info{};
    return enumerator().GetDeviceInfo(handle, &info) ? static_cast<ML_DFUSTATUS>(info.DFUStatus) : -1;
}

bool pending_update(ML_HANDLE handle) {
    const DeviceHold device(handle);
    return device && device->PendingUpdate();
}

// Releases an engine step that waits for it; released at the latest when the test ends.
class Gate {
public:
    // Opens, then lets the operation thread end before the gate goes.
    ~Gate() {
        open();
        testsupport::eventually([] { return !worker().Busy(); });
    }
    void open() {
        if (!m_opened.exchange(true)) {
            m_promise.set_value();
        }
    }
    ML_STATUS pass() {
        m_future.wait();
        return ML_SUCCESS;
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_future = m_promise.get_future().share();
    std::atomic<bool> m_opened{false};
};

class Worker : public testing::Test {
protected:
    Worker() {
        world.clock->expireAtOnce("pause");
        Singleton<CClient>::Instance().Start(EventRecorder::Callback, &recorder);
        m_folder = std::filesystem::temp_directory_path() / ("worker-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        image = LEGACY_HEX_DIR "/plain100.hex";
        signature = write("image.sig", std::vector<std::uint8_t>(256, 0xA5));
    }
    ~Worker() override {
        EXPECT_TRUE(waitIdle());
        Singleton<CClient>::Instance().Stop();
        std::filesystem::remove_all(m_folder);
    }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = m_folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    bool waitIdle() {
        return testsupport::eventually([] { return !worker().Busy(); });
    }
    // The update states and removals the caller saw, in order.
    std::vector<Event> outcome() const {
        std::vector<Event> seen;
        for (const auto& event : recorder.events()) {
            if (event.type == ML_EVENT_DFU_STATUS_CHANGED || event.type == ML_EVENT_DEVICE_REMOVAL) {
                seen.push_back(event);
            }
        }
        return seen;
    }
    static std::vector<Event> statuses(ML_HANDLE handle, std::initializer_list<ML_DFUSTATUS> states) {
        std::vector<Event> events;
        for (const auto state : states) {
            events.push_back({ML_EVENT_DFU_STATUS_CHANGED, handle, static_cast<std::uint64_t>(state)});
        }
        return events;
    }

    legacytest::LegacySurroundings world;
    EventRecorder recorder;
    std::string image;
    std::string signature;

private:
    std::filesystem::path m_folder;
};

// Each complete step maps the result onto an update state and the device it belongs to. The
// recoveries of a receiver in its bootloader and of a device through its receiver reach their
// engine only when the repository offers an image.
TEST_F(Worker, CompleteStepsMapResultsOntoStates) {
    enum class Road { ForcedReceiver, ForcedPaired, PairedRecovery, ReceiverRecovery, UnpairedRecovery };
    constexpr ML_DFUSTATUS kUnchanged = ML_DFU_INITIATED;
    constexpr ML_DFUSTATUS kGone = -1;
    constexpr bool kLeaves = true; // the device leaves the map while its engine runs
    const struct {
        Road road;
        ML_STATUS result; // of the engine's first step, or of its version read for a paired recovery
        ML_DFUSTATUS reported;
        ML_DFUSTATUS stored;
        bool leaves;
    } rows[] = {
        {Road::ForcedReceiver, ML_SUCCESS, ML_DFU_SUCCEEDED, ML_DFU_SUCCEEDED, false},
        {Road::ForcedReceiver, ML_NO_FW_UPDATE, ML_DFU_UPTODATE, ML_DFU_UPTODATE, false},
        {Road::ForcedReceiver, ML_LOW_BATTERY, ML_DFU_FAILED, kUnchanged, false},
        {Road::ForcedReceiver, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, kUnchanged, false},
        {Road::ForcedReceiver, ML_INVALID_HANDLE, ML_DFU_FAILED, kUnchanged, false},
        {Road::ForcedPaired, ML_SUCCESS, ML_DFU_SUCCEEDED, ML_DFU_SUCCEEDED, false},
        {Road::ForcedPaired, ML_NO_FW_UPDATE, ML_DFU_UPTODATE, ML_DFU_UPTODATE, false},
        {Road::ForcedPaired, ML_LOW_BATTERY, ML_DFU_AVAILABLE, ML_DFU_AVAILABLE, false},
        {Road::ForcedPaired, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, ML_DFU_UNRECOVERABLE, false},
        {Road::ForcedPaired, ML_INVALID_HANDLE, ML_DFU_FAILED, ML_DFU_FAILED, false},
        {Road::PairedRecovery, ML_SUCCESS, ML_DFU_NEWER_SW_NEEDED, ML_DFU_NEWER_SW_NEEDED, false},
        {Road::PairedRecovery, ML_NO_FW_UPDATE, ML_DFU_NEWER_SW_NEEDED, ML_DFU_NEWER_SW_NEEDED, false},
        {Road::PairedRecovery, ML_LOW_BATTERY, ML_DFU_AVAILABLE, ML_DFU_AVAILABLE, false},
        {Road::PairedRecovery, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, ML_DFU_UNRECOVERABLE, false},
        {Road::PairedRecovery, ML_INVALID_HANDLE, ML_DFU_FAILED, ML_DFU_FAILED, false},
        // The bootloader's record is the engine's receiver; its device is none, so success is
        // stored nowhere. Its removal, held back while it was under update, is told whatever the
        // result.
        {Road::ReceiverRecovery, ML_SUCCESS, ML_DFU_SUCCEEDED, kUnchanged, false},
        {Road::ReceiverRecovery, ML_SUCCESS, ML_DFU_SUCCEEDED, kGone, kLeaves},
        {Road::ReceiverRecovery, ML_NO_FW_UPDATE, ML_DFU_NEWER_SW_NEEDED, ML_DFU_NEWER_SW_NEEDED, false},
        {Road::ReceiverRecovery, ML_LOW_BATTERY, ML_DFU_FAILED, ML_DFU_FAILED, false},
        {Road::ReceiverRecovery, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, ML_DFU_UNRECOVERABLE, false},
        {Road::ReceiverRecovery, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, kGone, kLeaves},
        {Road::ReceiverRecovery, ML_INVALID_HANDLE, ML_DFU_FAILED, ML_DFU_FAILED, false},
        // Told for the receiver, whose own state the operation never touches.
        {Road::UnpairedRecovery, ML_SUCCESS, ML_DFU_SUCCEEDED, ML_DFU_UNKNOWN, false},
        {Road::UnpairedRecovery, ML_NO_FW_UPDATE, ML_DFU_NEWER_SW_NEEDED, ML_DFU_UNKNOWN, false},
        {Road::UnpairedRecovery, ML_LOW_BATTERY, ML_DFU_AVAILABLE, ML_DFU_UNKNOWN, false},
        {Road::UnpairedRecovery, ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, ML_DFU_UNKNOWN, false},
        {Road::UnpairedRecovery, ML_INVALID_HANDLE, ML_DFU_FAILED, ML_DFU_UNKNOWN, false},
    };
    const ML_HANDLE parent = MapDevice::add({});
    const auto repository = std::make_shared<ScriptedFirmwareRepository>(image, kOfferedVersion);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.road) << " result " << row.result
                                        << (row.leaves ? ", leaving" : ""));
        ML_HANDLE handle = 0;
        ScriptedProtocol::Script script;
        switch (row.road) {
        case Road::ForcedReceiver:
        case Road::UnpairedRecovery:
            handle = MapDevice::add({});
            break;
        case Road::ForcedPaired:
        case Road::PairedRecovery:
            handle = MapDevice::add({1, "RQM_040_001_00002", 0, parent});
            break;
        case Road::ReceiverRecovery:
            handle = MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0});
            break;
        }
        if (row.road == Road::UnpairedRecovery) {
            script.readHandle = MapDevice::add({1, "RQM_040_001_00002", 0, handle}); // found through it
        }
        const ML_STATUS result = row.result;
        const bool leaves = row.leaves;
        script.initialize = [result, leaves](ScriptedProtocol& engine) {
            if (leaves) {
                enumerator().RemoveDevice(engine.targetHandle);
            }
            return result;
        };
        script.read = row.road == Road::PairedRecovery ? result : ML_SUCCESS;
        ScriptedEngines engines(script);
        std::optional<DFUFactory::TestRepository> offered;
        if (row.road == Road::ReceiverRecovery || row.road == Road::UnpairedRecovery) {
            offered.emplace(repository);
        }
        recorder.clear();
        switch (row.road) {
        case Road::ForcedReceiver:
            ASSERT_EQ(ML_ForceDFU(handle, 1, 0, image.c_str(), 0, signature.c_str()), ML_SUCCESS);
            break;
        case Road::ForcedPaired:
            ASSERT_EQ(ML_ForceDFU(handle, 1, 0, image.c_str(), 0, nullptr), ML_SUCCESS);
            break;
        case Road::PairedRecovery:
        case Road::UnpairedRecovery:
            ASSERT_EQ(ML_DFUAction(handle, 3, 1), ML_SUCCESS);
            break;
        case Road::ReceiverRecovery:
            ASSERT_EQ(ML_DFUAction(handle, 0, 1), ML_SUCCESS);
            break;
        }
        ASSERT_TRUE(waitIdle());
        auto told = statuses(handle, {ML_DFU_INITIATED, row.reported});
        if (row.leaves) {
            told.push_back({ML_EVENT_DEVICE_REMOVAL, handle, 0});
        }
        EXPECT_EQ(outcome(), told);
        // A paired recovery that read its version goes on to find no image.
        const bool readThenNoImage = row.road == Road::PairedRecovery && row.result == ML_SUCCESS;
        EXPECT_EQ(worker().LastResult(), readThenNoImage ? ML_NO_FW_UPDATE : row.result);
        EXPECT_EQ(state_of(handle), row.stored);
        if (row.stored != kUnchanged) {
            EXPECT_FALSE(pending_update(handle));
        }
    }
}

// A recovery asks for any image of the major version the device under update reports; offered
// one, it hands it to the engine it found that device with.
TEST_F(Worker, RecoveriesAskForAnyImageOfTheReportedMajorVersion) {
    const auto repository = std::make_shared<ScriptedFirmwareRepository>(image, kOfferedVersion);
    const DFUFactory::TestRepository offered(repository);
    const ML_HANDLE receiver = MapDevice::add({});
    const ML_HANDLE bootloader = MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0});
    const ML_HANDLE paired = MapDevice::add({1, "RQM_040_001_00002", 0, receiver});
    const struct {
        const char* name;
        ML_HANDLE started; // the handle the action names
        int action;
        ML_HANDLE recovered;
        std::uint32_t protocol; // the engine the factory was asked for
        std::uint32_t flags;
        ML_HANDLE target, device, engineReceiver;
        std::uint64_t pendingModelId; // while the engine runs
        ML_HANDLE pendingHandle;
    } rows[] = {
        {"a receiver in its bootloader", bootloader, 0, bootloader, 0x04, 0, bootloader, 0, bootloader,
         0x046DFFB0, bootloader},
        {"a device through its receiver", receiver, 3, paired, 0x01,
         DFUProtocol::kHostMode | DFUProtocol::kSilent, receiver, paired, receiver, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedProtocol::Script script;
        script.readMinor = 0x05;
        script.readBuild = 0x0042;
        script.readHandle = row.recovered;
        std::uint64_t pendingModelId = 1;
        ML_HANDLE pendingHandle = 1;
        script.initialize = [&](ScriptedProtocol&) {
            pendingModelId = enumerator().pendingModelId;
            pendingHandle = enumerator().PendingHandle();
            return ML_SUCCESS;
        };
        ScriptedEngines engines(script);
        ASSERT_EQ(ML_DFUAction(row.started, row.action, 1), ML_SUCCESS);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(worker().LastResult(), ML_SUCCESS);

        using Question = ScriptedFirmwareRepository::Question;
        ASSERT_FALSE(repository->questions().empty());
        EXPECT_EQ(repository->questions().back(), (Question{"UNK_012_000_00000", UPGRADE_NORMAL}));
        ML_DEVICEINFO info{};
        ASSERT_TRUE(enumerator().GetDeviceInfo(row.recovered, &info));
        EXPECT_STREQ(info.FW, "UNK_012_005_00042") << "the version it reported";
        EXPECT_STREQ(info.NextFW, kOfferedVersion);

        EXPECT_EQ(engines.protocols(), std::vector<std::uint32_t>{row.protocol});
        EXPECT_EQ(engines.record->seen(),
                  (std::vector<std::string>{"read", "initialize", "execute", "uninitialize"}));
        EXPECT_EQ(engines.record->image, read_file(image));
        EXPECT_FALSE(engines.record->hadSignature);
        EXPECT_EQ(engines.record->flags, row.flags);
        EXPECT_EQ(engines.record->target, row.target);
        EXPECT_EQ(engines.record->device, row.device);
        EXPECT_EQ(engines.record->receiver, row.engineReceiver);
        EXPECT_EQ(pendingModelId, row.pendingModelId);
        EXPECT_EQ(pendingHandle, row.pendingHandle);
    }
}

// The update core's road: the receiver leaves for its bootloader unseen, the engine finds the
// bootloader, and the caller learns of the receiver's leaving once the update is over.
TEST_F(Worker, ForcedReceiverUpdateReportsTheHeldBackRemovalLast) {
    std::atomic<bool> entered{false};
    testsupport::LegacyReceiverAnswers answers;
    answers.on_bootloader_entry = [&entered] { entered = true; };
    const auto receiverNode = world.addReceiver(testsupport::SimulatedReceiver::legacy(answers));
    ASSERT_EQ(ML_SUCCESS, ML_Initialize(EventRecorder::Callback, &recorder));
    const ML_HANDLE receiver = recorder.events(ML_EVENT_DEVICE_ARRIVAL).at(0).handle;
    recorder.clear();

    std::string pendingRecord;
    ML_HANDLE bootloaderSeen = 0;
    ScriptedProtocol::Script script;
    script.initialize = [&](ScriptedProtocol& engine) -> ML_STATUS {
        char text[1024] = {};
        Singleton<MLLogger>::Instance().ReadPendingDFUInfo(text, sizeof text);
        pendingRecord = text;
        {
            const DeviceHold held(engine.deviceHandle);
            if (!held) {
                return ML_INVALID_HANDLE;
            }
            held->SetRegister(kBootloaderEntryRegister, 3, kBootloaderEntryCode.data(), nullptr);
        }
        if (worker().CheckOnEvents(60000, {DFUWE_DFU_DEVICE_ARRIVED, DFUWE_EXIT}) != 0) {
            return ML_DEVICE_ERROR;
        }
        bootloaderSeen = enumerator().dfuDeviceHandle;
        return ML_SUCCESS;
    };
    ScriptedEngines engines(script);
    ASSERT_EQ(ML_SUCCESS, ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, signature.c_str()));

    ASSERT_TRUE(testsupport::eventually([&] { return entered.load(); }));
    world.layer.remove_node(receiverNode);
    std::shared_ptr<testsupport::SimulatedHidppDevice> bootloaderSim;
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Bootloader;
    bootloaderSim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
    bootloaderSim->bootloader()->setVersionTexts("BOT.12_B0034");
    auto properties = testsupport::InMemoryHidLayer::hidpp_properties(0xFFB0);
    properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
    properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = 32L;
    properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = 32L;
    world.layer.add_node("sim://legacy/bootloader", std::move(properties), bootloaderSim);
    const auto loop = devio::MacOSAbstractionLayer().CFRunLoopGetCurrent();
    // The receiver's removal may reach the enumerator before the update ends (held back, sent by
    // the worker) or after (sent as it comes); either way the caller sees it once, last.
    ASSERT_TRUE(testsupport::eventually(
        [&] { return !worker().Busy() && !recorder.events(ML_EVENT_DEVICE_REMOVAL).empty(); },
        [&] { loop->run_once(std::chrono::milliseconds(0)); }));

    const auto arrivals = recorder.events(ML_EVENT_DEVICE_ARRIVAL);
    ASSERT_EQ(arrivals.size(), 1u);
    const ML_HANDLE bootloader = arrivals[0].handle;
    EXPECT_EQ(bootloaderSeen, bootloader);
    auto expected = statuses(receiver, {ML_DFU_INITIATED, ML_DFU_SUCCEEDED});
    expected.push_back({ML_EVENT_DEVICE_REMOVAL, receiver, 0});
    EXPECT_EQ(outcome(), expected);

    const auto& record = *engines.record;
    EXPECT_EQ(record.target, receiver);
    EXPECT_EQ(record.device, receiver);
    EXPECT_EQ(record.receiver, 0u);
    EXPECT_EQ(record.flags, 0u) << "the silent flag is not applied";
    EXPECT_EQ(record.image, read_file(image));
    EXPECT_EQ(record.signature, read_file(signature));
    EXPECT_EQ(engines.record->seen(), (std::vector<std::string>{"initialize", "execute", "uninitialize"}));
    const std::string size = std::to_string(read_file(image).size());
    EXPECT_EQ(pendingRecord.rfind("Op[6],FWPackage[Version[UNK_000_000_00000], Size[" + size + "], File[" + image +
                                      "], SWVersion[0,0,0]], DevInfo[DevType [0]",
                                  0),
              0u)
        << pendingRecord;
    char after[16] = {};
    EXPECT_FALSE(Singleton<MLLogger>::Instance().ReadPendingDFUInfo(after, sizeof after));
    EXPECT_EQ(enumerator().pendingModelId.load(), 0u);
    EXPECT_EQ(enumerator().PendingHandle(), 0u);
    ML_Deinitialize();
}

// Failures before or inside the engine: FAILED, and no removal for a receiver that never left.
TEST_F(Worker, FailuresEndFailedWithoutARemoval) {
    const struct {
        const char* name;
        bool engine;
        std::string image, signature;
        ML_STATUS initialize, execute, uninitialize;
        std::vector<std::string> calls;
    } rows[] = {
        {"no engine for the family", false, image, signature, 0, 0, 0, {}},
        {"image missing", true, image + ".absent", signature, 0, 0, 0, {}},
        {"image empty", true, write("empty.hex", {}), signature, 0, 0, 0, {}},
        {"signature missing", true, image, signature + ".absent", 0, 0, 0, {}},
        {"bootloader never came", true, image, signature, 8, 0, 0, {"initialize", "recovery 8"}},
        {"transfer failed", true, image, signature, 0, 12, 0, {"initialize", "execute", "recovery 12"}},
        {"leaving failed", true, image, signature, 0, 0, 2,
         {"initialize", "execute", "uninitialize", "recovery 2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedProtocol::Script script;
        const ML_STATUS initialize = row.initialize;
        script.initialize = [initialize](ScriptedProtocol&) { return initialize; };
        script.execute = row.execute;
        script.uninitialize = row.uninitialize;
        ScriptedEngines engines(script, !row.engine);
        recorder.clear();
        const ML_HANDLE receiver = MapDevice::add({});
        ASSERT_EQ(ML_ForceDFU(receiver, 1, 0, row.image.c_str(), 0, row.signature.c_str()), ML_SUCCESS);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(outcome(), statuses(receiver, {ML_DFU_INITIATED, ML_DFU_FAILED}));
        EXPECT_EQ(engines.record->seen(), row.calls);
        EXPECT_EQ(enumerator().PendingHandle(), 0u);
    }
}

TEST_F(Worker, SecondRequestWhileRunningIsRefusedUntilTheThreadEnded) {
    Gate gate;
    ScriptedProtocol::Script script;
    script.initialize = [&gate](ScriptedProtocol&) { return gate.pass(); };
    ScriptedEngines engines(script);
    const ML_HANDLE receiver = MapDevice::add({});
    ASSERT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr), ML_SUCCESS);
    ASSERT_TRUE(testsupport::eventually([&] { return !engines.record->seen().empty(); }));
    EXPECT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr), ML_DFU_IN_PROGRESS);
    EXPECT_EQ(ML_DFUAction(receiver, 0, 1), ML_DFU_IN_PROGRESS);
    gate.open();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(recorder.events(ML_EVENT_DFU_STATUS_CHANGED).back(),
              (Event{ML_EVENT_DFU_STATUS_CHANGED, receiver, ML_DFU_SUCCEEDED}));
    EXPECT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr), ML_SUCCESS);
    // Ends while the scripted engines still serve it.
    EXPECT_TRUE(waitIdle());
}

TEST_F(Worker, OfTwoCallersAtOnceExactlyOneStarts) {
    Gate gate;
    ScriptedProtocol::Script script;
    script.initialize = [&gate](ScriptedProtocol&) { return gate.pass(); };
    ScriptedEngines engines(script);
    const ML_HANDLE receiver = MapDevice::add({});
    std::promise<void> go;
    const std::shared_future<void> start = go.get_future().share();
    auto call = [&] {
        start.wait();
        return ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr);
    };
    auto first = std::async(std::launch::async, call);
    auto second = std::async(std::launch::async, call);
    go.set_value();
    const std::vector<ML_STATUS> results = {first.get(), second.get()};
    EXPECT_EQ(std::count(results.begin(), results.end(), ML_SUCCESS), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), ML_DFU_IN_PROGRESS), 1);
    gate.open();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(engines.record->seen(), (std::vector<std::string>{"initialize", "execute", "uninitialize"}));
}

// A cancel or a bootloader arrival from an idle moment must not end or misdirect the next update.
TEST_F(Worker, LeftoverEventsDoNotReachTheNextUpdate) {
    worker().SetEvent(DFUWE_CANCEL);
    worker().SetEvent(DFUWE_DFU_DEVICE_ARRIVED);
    enumerator().dfuDeviceHandle = 77;
    ScriptedProtocol::Script script;
    script.initialize = [](ScriptedProtocol&) {
        const bool clear = worker().CheckOnEvents(0, {DFUWE_CANCEL}) == CDFU::kTimedOut &&
                           worker().CheckOnEvents(0, {DFUWE_DFU_DEVICE_ARRIVED}) == CDFU::kTimedOut &&
                           enumerator().dfuDeviceHandle == 0;
        return clear ? ML_SUCCESS : ML_DEVICE_ERROR;
    };
    ScriptedEngines engines(script);
    const ML_HANDLE receiver = MapDevice::add({});
    ASSERT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr), ML_SUCCESS);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(outcome(), statuses(receiver, {ML_DFU_INITIATED, ML_DFU_SUCCEEDED}));
}

// A receiver already in its bootloader: the engine talks to it directly and no model id is kept.
TEST_F(Worker, BootloaderDeviceIsUpdatedInPlace) {
    std::uint64_t modelId = 1;
    ML_HANDLE pending = 0;
    ScriptedProtocol::Script script;
    script.initialize = [&](ScriptedProtocol&) {
        modelId = enumerator().pendingModelId;
        pending = enumerator().PendingHandle();
        return ML_SUCCESS;
    };
    ScriptedEngines engines(script);
    const ML_HANDLE bootloader = MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0});
    ASSERT_EQ(ML_ForceDFU(bootloader, 1, 0, image.c_str(), 0, signature.c_str()), ML_SUCCESS);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(engines.protocols(), std::vector<std::uint32_t>{0x04});
    EXPECT_EQ(modelId, 0u);
    EXPECT_EQ(pending, bootloader);
    EXPECT_EQ(engines.record->receiver, bootloader);
    EXPECT_EQ(engines.record->target, bootloader);
    EXPECT_EQ(engines.record->device, 0u);
    EXPECT_EQ(outcome(), statuses(bootloader, {ML_DFU_INITIATED, ML_DFU_SUCCEEDED}));
}

// The other operations, as the flat interface starts them on each kind of device. In this program
// the repository offers no image, so they end without touching the device. Offered one, each
// reaches its engine, and the pending-update record names the operation.
TEST_F(Worker, ActionsStartTheirOperations) {
    const ML_HANDLE parent = MapDevice::add({});
    const ML_HANDLE paired = MapDevice::add({1, "RQM_040_001_00002", 0, parent});
    std::string pendingRecord;
    ScriptedProtocol::Script script;
    script.readHandle = paired; // the device a receiver's recovery finds
    script.initialize = [&pendingRecord](ScriptedProtocol&) {
        char text[2048] = {};
        Singleton<MLLogger>::Instance().ReadPendingDFUInfo(text, sizeof text);
        pendingRecord = text;
        return ML_SUCCESS;
    };
    ScriptedEngines engines(script);
    const auto repository = std::make_shared<ScriptedFirmwareRepository>(image, kOfferedVersion);
    enum Kind { Receiver, Bootloader, Paired };
    const struct {
        const char* name;
        int action; // -1: ML_ForceDFU to the oldest firmware
        Kind kind;
        ML_DFUSTATUS reported;
        DFUOperations operation;
    } rows[] = {
        {"update of a receiver", 0, Receiver, ML_DFU_UPTODATE, DFUOP_RECEIVER_DFU},
        {"update of a bootloader: no image", 0, Bootloader, ML_DFU_FAILED, DFUOP_RECEIVER_RECOVERY},
        {"update of a paired device", 0, Paired, ML_DFU_UPTODATE, DFUOP_WIRELESS_DFU},
        {"recovery through a receiver", 3, Receiver, ML_DFU_NEWER_SW_NEEDED, DFUOP_UNPAIRED_RECOVERY},
        {"recovery of a bootloader", 3, Bootloader, ML_DFU_NEWER_SW_NEEDED, DFUOP_PAIRED_RECOVERY},
        {"recovery of a paired device", 3, Paired, ML_DFU_NEWER_SW_NEEDED, DFUOP_PAIRED_RECOVERY},
        {"oldest on a receiver", -1, Receiver, ML_DFU_UPTODATE, DFUOP_RESET_TO_OLDEST_DFU},
        {"oldest on a paired device", -1, Paired, ML_DFU_UPTODATE, DFUOP_RESET_TO_OLDEST_DFU},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ML_HANDLE handle = row.kind == Receiver     ? MapDevice::add({})
                                 : row.kind == Bootloader ? MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0})
                                                          : paired;
        const auto start = [&] {
            return row.action < 0 ? ML_ForceDFU(handle, 1, 1, nullptr, 0, nullptr)
                                  : ML_DFUAction(handle, row.action, 1);
        };
        recorder.clear();
        ASSERT_EQ(start(), ML_SUCCESS);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(outcome(), statuses(handle, {ML_DFU_INITIATED, row.reported}));

        const DFUFactory::TestRepository offered(repository);
        pendingRecord.clear();
        ASSERT_EQ(start(), ML_SUCCESS);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(worker().LastResult(), ML_SUCCESS);
        EXPECT_EQ(pendingRecord.rfind("Op[" + std::to_string(row.operation) + "],", 0), 0u) << pendingRecord;
    }
}

// The actions that start no operation do the same whatever the device: confirm and cancel set
// their events, 4 and 5 choose the repository's question, 6 is not supported. A device of no
// usable type starts none of the operations either.
TEST_F(Worker, ActionsWithoutAnOperationIgnoreTheDeviceType) {
    const ML_HANDLE receiver = MapDevice::add({});
    const struct {
        const char* name;
        ML_HANDLE handle;
    } devices[] = {
        {"receiver", receiver},
        {"bootloader", MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0})},
        {"paired", MapDevice::add({1, "RQM_040_001_00002", 0, receiver})},
        {"no usable type", MapDevice::add({ML_DEVTYPE_NONE, "", 0})},
    };
    recorder.clear();
    const auto eventSet = [](DFUWorkerEvent key) { return worker().CheckOnEvents(0, {key}) == 0; };
    const auto upgradeType = [](std::uint32_t type) {
        return [type] { return FirmwareRepository::g_UpgradeType.load() == type; };
    };
    const struct {
        int action;
        ML_STATUS result;
        std::function<bool()> done; // its effect, false before the action
    } actions[] = {
        {1, ML_SUCCESS, [&] { return eventSet(DFUWE_CONFIRM); }},
        {2, ML_SUCCESS, [&] { return eventSet(DFUWE_CANCEL); }},
        {4, ML_SUCCESS, upgradeType(UPGRADE_RESET_TO_OLDEST)},
        {5, ML_SUCCESS, upgradeType(1)},
        {6, ML_NOT_SUPPORTED, [] { return true; }},
    };
    for (const auto& device : devices) {
        for (const auto& row : actions) {
            SCOPED_TRACE(testing::Message() << device.name << ", action " << row.action);
            FirmwareRepository::g_UpgradeType = row.action == 4 ? 1 : UPGRADE_RESET_TO_OLDEST;
            EXPECT_TRUE(row.action == 6 || !row.done());
            EXPECT_EQ(ML_DFUAction(device.handle, row.action, 1), row.result);
            EXPECT_TRUE(row.done());
        }
    }
    for (const int action : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "no usable type, action " << action);
        EXPECT_EQ(ML_DFUAction(devices[3].handle, action, 1), ML_NOT_SUPPORTED);
    }
    EXPECT_FALSE(worker().Busy());
    EXPECT_TRUE(recorder.events().empty()) << "no operation started";
}

// A refresh moves every idle device with a known version to UPTODATE, naming its own version next.
TEST_F(Worker, RefreshSettlesIdleDevicesWithKnownVersions) {
    const ML_HANDLE known = MapDevice::add({});
    const ML_HANDLE unknown = MapDevice::add({ML_DEVTYPE_RECEIVER, ""});
    const ML_HANDLE updating = MapDevice::add({});
    {
        const DeviceHold held(updating);
        held->SetDFUStatus(ML_DFU_INITIATED);
    }
    EXPECT_EQ(worker().CheckDFUAvailability(0), ML_SUCCESS);
    EXPECT_EQ(recorder.events(ML_EVENT_DFU_STATUS_CHANGED), statuses(known, {ML_DFU_UPTODATE}));
    EXPECT_EQ(state_of(unknown), ML_DFU_UNKNOWN);
    EXPECT_EQ(state_of(updating), ML_DFU_INITIATED);
    ML_DEVICEINFO info{};
    ASSERT_TRUE(enumerator().GetDeviceInfo(known, &info));
    EXPECT_STREQ(info.NextFW, "RQR_012_001_00030");
    recorder.clear();
    worker().CheckDFUAvailability(known);
    EXPECT_TRUE(recorder.events().empty()) << "no change, no event";
    EXPECT_EQ(worker().IsDeviceUpdateable(kAbsent), ML_DFU_UNKNOWN);
}

// The status thread pauses after a wake-up: a request whose pause ends while an update runs is
// dropped, one whose pause ends after it is served.
TEST_F(Worker, RefreshDuringAnUpdateIsDropped) {
    Gate gate;
    ScriptedProtocol::Script script;
    script.initialize = [&gate](ScriptedProtocol&) { return gate.pass(); };
    ScriptedEngines engines(script);
    const ML_HANDLE idle = MapDevice::add({});
    const ML_HANDLE receiver = MapDevice::add({});
    ASSERT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, nullptr), ML_SUCCESS);
    ASSERT_TRUE(testsupport::eventually([&] { return !engines.record->seen().empty(); }));
    const auto pauses = [&] {
        const auto waits = world.clock->waits("event");
        return std::count(waits.begin(), waits.end(), 500);
    };
    worker().SetEvent(DFUWE_REFRESH);
    ASSERT_TRUE(world.clock->expireRunningWait()); // the first request's pause ends during the update
    // A second request's pause starts only once the thread waits for requests again.
    worker().SetEvent(DFUWE_REFRESH);
    ASSERT_TRUE(testsupport::eventually([&] { return pauses() == 2; }));
    EXPECT_EQ(state_of(idle), ML_DFU_UNKNOWN) << "the first request was dropped";

    gate.open();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(world.clock->expireRunningWait()); // the second request's pause ends after the update
    const Event settled{ML_EVENT_DFU_STATUS_CHANGED, idle, ML_DFU_UPTODATE};
    EXPECT_TRUE(testsupport::eventually([&] {
        const auto events = recorder.events(ML_EVENT_DFU_STATUS_CHANGED);
        return std::find(events.begin(), events.end(), settled) != events.end();
    }));
    // The refresh goes on to the other devices: the test ends once the thread has taken a further
    // request (those coming during a refresh are dropped) and pauses, no longer reading the firmware
    // repository, which the process's exit destroys.
    EXPECT_TRUE(testsupport::eventually([&] { return pauses() == 3; }, [] { worker().SetEvent(DFUWE_REFRESH); }));
}

TEST_F(Worker, PathsMustFit) {
    EXPECT_EQ(worker().SetDFUPath(std::string(511, 'a').c_str()), ML_SUCCESS);
    EXPECT_EQ(worker().SetDFUPath(std::string(512, 'b').c_str()), ML_INVALID_PARAM);
    EXPECT_EQ(worker().GetDFUPath(), std::string(511, 'a'));
    EXPECT_EQ(worker().DoDFU(kAbsent, DFUOP_FORCED_RECEIVER_DFU, 1, image.c_str(), nullptr), ML_INVALID_HANDLE);
    EXPECT_FALSE(worker().Busy()) << "a refused start releases its claim";
}

// The bootloader engines, each chosen by the family of the receiver that leaves for it.
struct BootloaderEngine {
    const char* name;
    std::uint8_t family;
    testsupport::SimBootloaderKind kind;
    long pid;
};
constexpr BootloaderEngine kDirect{"direct", 0x12, testsupport::SimBootloaderKind::Direct,
                                   legacytest::kDirectBootloaderPid};
constexpr BootloaderEngine kSorvik{"Sorvik", 0x20, testsupport::SimBootloaderKind::PageBuffer,
                                   legacytest::kSorvikBootloaderPid};
constexpr BootloaderEngine kPikra{"Pikra", 0x24, testsupport::SimBootloaderKind::PageBuffer,
                                  legacytest::kPikraBootloaderPid};
constexpr BootloaderEngine kBootloaderEngines[] = {kDirect, kSorvik, kPikra};

// The engines' statistics lines written while it lives, with the engineering switch on.
class EngineeringStatistics {
public:
    EngineeringStatistics() {
        std::filesystem::remove_all(folder());
        Singleton<MLLogger>::Instance().ReinitializeForTest(true, false);
    }
    ~EngineeringStatistics() {
        Singleton<MLLogger>::Instance().ReinitializeForTest(false, false);
        std::filesystem::remove_all(folder());
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        for (const auto& file : std::filesystem::directory_iterator(folder())) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                if (line.rfind("TEST NAME;", 0) != 0) {
                    found.push_back(line);
                }
            }
        }
        return found;
    }

private:
    static std::filesystem::path folder() {
        return platform::user_folder(platform::UserFolder::Logs) / "Kestrane/Ombrix/__DEBUG_LOGS__";
    }
};

// A folder of its own for a test's image and signature files.
class ImageFolder {
public:
    ImageFolder() { std::filesystem::create_directories(m_path); }
    ~ImageFolder() { std::filesystem::remove_all(m_path); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const auto path = (m_path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string signature(std::size_t size = 256) const {
        return write("image.sig", std::string(size, '\x5A'));
    }

private:
    const std::filesystem::path m_path =
        std::filesystem::temp_directory_path() / ("images-" + std::to_string(::getpid()));
};

// The receiver's states and removal told so far.
std::vector<Event> ReceiverOutcome(const legacytest::BootloaderRig& rig, ML_HANDLE receiver) {
    std::vector<Event> outcome;
    for (const auto& event : rig.recorder.events()) {
        if (event.handle == receiver &&
            (event.type == ML_EVENT_DFU_STATUS_CHANGED || event.type == ML_EVENT_DEVICE_REMOVAL)) {
            outcome.push_back(event);
        }
    }
    return outcome;
}

// Operation 6 on the rig's receiver, on this thread's loop until the worker is idle with its final
// state told and, for a receiver that `leaves` for its bootloader, its removal told and the
// receiver back. The receiver's states and removal. An empty signature path passes none.
std::vector<Event> ForceThroughTheBootloader(
    legacytest::BootloaderRig& rig, ML_HANDLE receiver, const std::string& image,
    const std::string& signature, bool leaves, const std::function<void()>& meanwhile = [] {}) {
    rig.recorder.clear();
    EXPECT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, signature.empty() ? nullptr : signature.c_str()),
              ML_SUCCESS);
    EXPECT_TRUE(rig.pumpUntil([&] {
        meanwhile();
        return !worker().Busy() && rig.recorder.events(ML_EVENT_DFU_STATUS_CHANGED).size() >= 2 &&
               (!leaves || (!rig.recorder.events(ML_EVENT_DEVICE_REMOVAL).empty() && rig.receiverReturned()));
    }));
    return ReceiverOutcome(rig, receiver);
}

std::vector<Event> Told(ML_HANDLE receiver, ML_DFUSTATUS final, bool removed) {
    std::vector<Event> events{{ML_EVENT_DFU_STATUS_CHANGED, receiver, ML_DFU_INITIATED},
                              {ML_EVENT_DFU_STATUS_CHANGED, receiver, static_cast<std::uint64_t>(final)}};
    if (removed) {
        events.push_back({ML_EVENT_DEVICE_REMOVAL, receiver, 0});
    }
    return events;
}

std::size_t EraseCommands(const legacytest::BootloaderRig& rig, const BootloaderEngine& engine) {
    return engine.kind == testsupport::SimBootloaderKind::Direct
               ? rig.commandCount(kBootloaderErasePage)
               : rig.commandCount(kBootloaderPageCommand, kPageEraseAll);
}

// A rig for the engine, with a receiver of its family in its application; the worker runs on it.
std::unique_ptr<legacytest::BootloaderRig> RigFor(const BootloaderEngine& engine,
                                                  testsupport::SimFlashWindow window) {
    auto rig = std::make_unique<legacytest::BootloaderRig>(engine.kind, engine.pid);
    rig->letTheWorkerRun();
    rig->departing.major = engine.family;
    rig->bootloader->setWindow(window);
    return rig;
}

// The update core's road through each bootloader engine: operation 6 on a receiver in its
// application, which leaves for its bootloader, takes the image and comes back. The objcopy image
// of a 100-byte binary suits every engine.
TEST(WorkerThroughTheBootloader, ForcedReceiverUpdateSucceedsWithEveryEngine) {
    const std::string image = LEGACY_HEX_DIR "/plain100.hex";
    const auto binary = read_file(LEGACY_HEX_DIR "/plain100.bin");
    ASSERT_EQ(binary.size(), 100u);
    const ImageFolder folder;
    const std::string signature = folder.signature();
    for (const auto& row : kBootloaderEngines) {
        SCOPED_TRACE(row.name);
        const EngineeringStatistics statistics;
        const auto made = RigFor(row, {0x0000, 0x7FFF, 0x0080});
        auto& rig = *made;
        const ML_HANDLE receiver = rig.startWithReceiver();
        ASSERT_NE(receiver, 0u);

        EXPECT_EQ(ForceThroughTheBootloader(rig, receiver, image, signature, true),
                  Told(receiver, ML_DFU_SUCCEEDED, true));
        const auto flashed = rig.bootloader->flash(0x0000, binary.size());
        EXPECT_EQ(std::vector<std::uint8_t>(flashed.begin(), flashed.end()), binary);
        EXPECT_EQ(rig.parameters(ML_EVENT_DFU_MILESTONE), (std::vector<std::uint64_t>{5, 6, 1, 3, 8}));
        const auto progress = rig.parameters(ML_EVENT_DFU_PROGRESS);
        EXPECT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(progress.empty() ? 0u : progress.back(), 100u);
        char pending[16] = {};
        EXPECT_FALSE(Singleton<MLLogger>::Instance().ReadPendingDFUInfo(pending, sizeof pending));
        const auto lines = statistics.lines();
        ASSERT_EQ(lines.size(), 1u) << "one statistics line";
        EXPECT_EQ(lines.front().rfind("DFU Receiver;", 0), 0u) << lines.front();
        EXPECT_NE(lines.front().find(";SUCCESS;"), std::string::npos) << lines.front();
    }
}

// What goes wrong between the engine and the bootloader, as the caller of operation 6 sees it. The
// result of a failed image step is named in its statistics line.
TEST(WorkerThroughTheBootloader, BootloaderFaultsEndTheUpdate) {
    using testsupport::SimBootloaderFault;
    using Kind = SimBootloaderFault::Kind;
    constexpr std::int64_t kNoBootloaderWaitMs = 60000;
    constexpr std::int64_t kCommitWaitMs = 30000;
    // The 100-byte image is seven lines: six written from 0x10 on, the tail of the line at 0 as the
    // seventh write, the signature, then the line's first byte as the eighth.
    const struct {
        const char* name;
        BootloaderEngine engine;
        std::optional<SimBootloaderFault> fault; // none: the receiver never leaves
        ML_DFUSTATUS reported;
        std::optional<ML_STATUS> logged; // the image step's result; none: no statistics line
        std::size_t leaveSent;
    } rows[] = {
        {"no bootloader comes", kDirect, std::nullopt, ML_DFU_FAILED, std::nullopt, 0},
        {"third write unanswered", kDirect, SimBootloaderFault::on(Kind::Silent, kBootloaderWrite, 3),
         ML_DFU_FAILED, ML_GENERIC_DFU_ERROR, 1},
        {"third write echoed wrongly", kDirect, SimBootloaderFault::on(Kind::WrongEcho, kBootloaderWrite, 3),
         ML_DFU_FAILED, ML_DEVICE_ERROR, 1},
        {"third load unanswered", kSorvik, SimBootloaderFault::on(Kind::Silent, kBootloaderLoadPage, 3),
         ML_DFU_FAILED, ML_GENERIC_DFU_ERROR, 1},
        {"final write unanswered, the bootloader stays", kDirect,
         SimBootloaderFault::on(Kind::Silent, kBootloaderWrite, 8), ML_DFU_SUCCEEDED, ML_SUCCESS, 1},
        {"final write answered as the bootloader leaves", kDirect,
         SimBootloaderFault::on(Kind::Late, kBootloaderWrite, 8), ML_DFU_SUCCEEDED, ML_SUCCESS, 0},
    };
    const std::string image = LEGACY_HEX_DIR "/plain100.hex";
    const ImageFolder folder;
    const std::string signature = folder.signature();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EngineeringStatistics statistics;
        const auto made = RigFor(row.engine, {0x0000, 0x7FFF, 0x0080});
        auto& rig = *made;
        rig.receiverStays = !row.fault;
        if (row.fault) {
            rig.bootloader->addFault(*row.fault);
        }
        const ML_HANDLE receiver = rig.startWithReceiver();
        ASSERT_NE(receiver, 0u);
        const auto clock = rig.world.clock;
        const auto started = clock->now();
        bool waitedForTheBootloader = false;
        const auto endTheWaitForTheBootloader = [&] {
            const auto waits = clock->waits("event");
            if (!waitedForTheBootloader && std::count(waits.begin(), waits.end(), kNoBootloaderWaitMs) != 0) {
                waitedForTheBootloader = true;
                clock->advance(std::chrono::milliseconds(kNoBootloaderWaitMs));
            }
        };

        const bool leaves = row.fault.has_value();
        EXPECT_EQ(
            ForceThroughTheBootloader(rig, receiver, image, signature, leaves,
                                      leaves ? std::function<void()>([] {}) : endTheWaitForTheBootloader),
            Told(receiver, row.reported, leaves));
        EXPECT_EQ(rig.commandCount(kBootloaderLeave), row.leaveSent);
        EXPECT_EQ(waitedForTheBootloader, !leaves);
        // Without a statistics line the bootloader never came.
        EXPECT_EQ(worker().LastResult(), row.logged.value_or(ML_DEVICE_ERROR));
        const auto lines = statistics.lines();
        if (!row.logged) {
            EXPECT_TRUE(lines.empty());
        } else if (*row.logged == ML_SUCCESS) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines.front().find(";SUCCESS;"), std::string::npos) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines.front().find(";FAILURE;"), std::string::npos) << lines.front();
            EXPECT_EQ(lines.front().substr(lines.front().rfind(';') + 1), ML_ErrorToString(*row.logged));
        }
        if (row.fault && row.fault->kind == Kind::Silent && row.reported == ML_DFU_SUCCEEDED) {
            const auto waits = clock->waits("event");
            EXPECT_NE(std::count(waits.begin(), waits.end(), kCommitWaitMs), 0)
                << "success once its wait ran out";
        }
        if (row.fault && row.fault->kind == Kind::Late) {
            EXPECT_LT(clock->now() - started, std::chrono::milliseconds(kCommitWaitMs))
                << "ended by the leaving";
        }
    }
}

// The bootloader is pulled out in the middle of the image and never comes back: from then on each
// wait of the engine lasts its whole time, and the update ends failed with the receiver's removal
// told and nothing written in full.
TEST(WorkerThroughTheBootloader, ABootloaderUnpluggedMidTransferEndsTheUpdateFailed) {
    using testsupport::SimBootloaderFault;
    using Kind = SimBootloaderFault::Kind;
    const struct {
        BootloaderEngine engine;
        SimBootloaderFault fault;
    } rows[] = {
        {kDirect, SimBootloaderFault::on(Kind::Unplugged, kBootloaderWrite, 3)},
        {kSorvik, SimBootloaderFault::on(Kind::Unplugged, kBootloaderLoadPage, 3)},
    };
    const std::string image = LEGACY_HEX_DIR "/plain100.hex";
    const auto binary = read_file(LEGACY_HEX_DIR "/plain100.bin");
    const ImageFolder folder;
    const std::string signature = folder.signature();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.engine.name);
        const auto made = RigFor(row.engine, {0x0000, 0x7FFF, 0x0080});
        auto& rig = *made;
        rig.bootloader->addFault(row.fault);
        const ML_HANDLE receiver = rig.startWithReceiver();
        ASSERT_NE(receiver, 0u);
        const auto clock = rig.world.clock;
        rig.recorder.clear();
        ASSERT_EQ(ML_ForceDFU(receiver, 1, 0, image.c_str(), 0, signature.c_str()), ML_SUCCESS);
        const auto told = [&] { return ReceiverOutcome(rig, receiver); };
        const auto expected = Told(receiver, ML_DFU_FAILED, true);
        EXPECT_TRUE(rig.pumpUntil([&] {
            if (rig.bootloaderUnplugged()) {
                clock->expireRunningWait(std::chrono::milliseconds(0));
            }
            return !worker().Busy() && told().size() >= expected.size();
        })) << "the update ended";
        EXPECT_TRUE(rig.bootloaderUnplugged());
        EXPECT_EQ(told(), expected);
        EXPECT_FALSE(rig.receiverReturned());
        EXPECT_NE(rig.bootloader->flash(0x0000, binary.size()), binary);
    }
}

// An image the engine cannot read is refused before the receiver is sent to its bootloader: it stays
// in its application, announced, and its flash is untouched.
TEST(WorkerThroughTheBootloader, UnreadableImagesLeaveTheReceiverWhereItWas) {
    const struct {
        const char* name;
        const char* text;
        std::size_t signature;
    } images[] = {
        {"checksum", ":0400000001020304F1\r\n:00000001FF\r\n", 256},
        {"record past the text", ":0400000001020304F2\r\n:10001000AABB", 256},
        {"type 06", ":0400000601020304EC\r\n:00000001FF\r\n", 256},
        {"no end", ":0400000001020304F2\r\n", 256},
        {"a 15-byte signature", ":0400000001020304F2\r\n:00000001FF\r\n", 15},
        // Flash only clears bits until it is erased: bytes written twice would hold neither record.
        {"two records over the same bytes",
         ":10000000000102030405060708090A0B0C0D0E0F78\r\n:100008005A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A48\r\n"
         ":00000001FF\r\n",
         256},
        // Only the last record at address 0 is written: bytes 4..15 of the first would stay erased.
        {"a shorter last record at address 0",
         ":10000000101112131415161718191A1B1C1D1E1F78\r\n:10001000202122232425262728292A2B2C2D2E2F68\r\n"
         ":04000000AABBCCDDEE\r\n:00000001FF\r\n",
         256},
    };
    const ImageFolder folder;
    for (const auto& engine : kBootloaderEngines) {
        for (const auto& bad : images) {
            SCOPED_TRACE(std::string(engine.name) + ", " + bad.name);
            const std::string image = folder.write("image.hex", bad.text);
            const std::string signature = folder.signature(bad.signature);
            const auto made = RigFor(engine, testsupport::SimulatedBootloader::kCatalogueWindow);
            auto& rig = *made;
            const auto before = rig.bootloader->flash(0x0000, 0x100);
            const ML_HANDLE receiver = rig.startWithReceiver();
            ASSERT_NE(receiver, 0u);
            EXPECT_EQ(ForceThroughTheBootloader(rig, receiver, image, signature, false),
                      Told(receiver, ML_DFU_FAILED, false));
            EXPECT_EQ(worker().LastResult(), ML_RESOURCE_ERROR);
            EXPECT_TRUE(rig.commands().empty()) << "no bootloader came";
            EXPECT_EQ(rig.bootloader->flash(0x0000, 0x100), before);
            EXPECT_NE(state_of(receiver), -1) << "still in the map";
        }
    }
}

// An image that does not fit the bootloader's window, or a window that cannot be used, is found
// once the bootloader answers: nothing is erased, the bootloader is sent back to the application.
TEST(WorkerThroughTheBootloader, ImagesOutsideTheWindowEraseNothing) {
    using legacytest::HexText;
    using legacytest::Lines;
    const std::string plain100 = LEGACY_HEX_DIR "/plain100.hex";
    const struct {
        const char* name;
        BootloaderEngine engine;
        testsupport::SimFlashWindow window;
        std::string image; // a path
        ML_STATUS result;  // the update's own
    } rows[] = {
        {"nothing in the window", kDirect, {0x0100, 0x01FF, 0x80}, plain100, ML_RESOURCE_ERROR},
        {"data only at its 04 base",
         kDirect,
         {0x0000, 0xFFFF, 0x80},
         LEGACY_HEX_DIR "/base04.hex",
         ML_RESOURCE_ERROR},
        {"no line at 0", kDirect, {0x0000, 0x7FFF, 0x80}, HexText(Lines(0x0010, 3)), ML_RESOURCE_ERROR},
        {"a group off its page", kSorvik, {0x0400, 0x7FFF, 0}, HexText(Lines(0x0410, 8)), ML_RESOURCE_ERROR},
        {"a group of four before another",
         kPikra,
         {0x0400, 0x7FFF, 0},
         [] {
             auto lines = Lines(0x0400, 4);
             const auto next = Lines(0x0480, 8);
             lines.insert(lines.end(), next.begin(), next.end());
             return HexText(lines);
         }(),
         ML_RESOURCE_ERROR},
        {"an erase page size of 0", kDirect, {0x0000, 0x7FFF, 0}, plain100, ML_DEVICE_ERROR},
        {"an end below the first address", kDirect, {0x0100, 0x00FF, 0x80}, plain100, ML_DEVICE_ERROR},
    };
    const ImageFolder folder;
    const std::string signature = folder.signature();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string image = row.image.front() == ':' ? folder.write("image.hex", row.image) : row.image;
        const auto made = RigFor(row.engine, row.window);
        auto& rig = *made;
        const ML_HANDLE receiver = rig.startWithReceiver();
        ASSERT_NE(receiver, 0u);
        EXPECT_EQ(ForceThroughTheBootloader(rig, receiver, image, signature, true),
                  Told(receiver, ML_DFU_FAILED, true));
        EXPECT_EQ(worker().LastResult(), row.result);
        EXPECT_EQ(rig.commandCount(kBootloaderWindowQuery), 1u) << "the bootloader came";
        EXPECT_EQ(EraseCommands(rig, row.engine), 0u);
        EXPECT_EQ(rig.commandCount(kBootloaderLeave), 1u);
        EXPECT_EQ(rig.bootloader->flash(0x0000, 1)[0], testsupport::SimulatedBootloader::kOldContent);
    }
}

// The commands the bootloader took, but the leave commands sent while it was still there after
// the last transfer command.
std::vector<testsupport::Report> TransferCommands(const legacytest::BootloaderRig& rig) {
    auto commands = rig.commands();
    while (!commands.empty() && commands.back()[0] == kBootloaderLeave) {
        commands.pop_back();
    }
    return commands;
}

// A rig whose receiver, of the engine's family, takes an image of `lines` 16-byte lines from
// address 0 (signed or not) through the worker, succeeds and comes back.
std::unique_ptr<legacytest::BootloaderRig> UpdatedWithLines(const BootloaderEngine& engine,
                                                            testsupport::SimFlashWindow window,
                                                            const ImageFolder& folder, std::size_t lines,
                                                            bool signed_) {
    auto rig = RigFor(engine, window);
    const ML_HANDLE receiver = rig->startWithReceiver();
    EXPECT_NE(receiver, 0u);
    const std::string image =
        folder.write("lines.hex", legacytest::HexText(legacytest::Lines(0x0000, lines)));
    const std::string signature = signed_ ? folder.signature() : std::string();
    EXPECT_EQ(ForceThroughTheBootloader(*rig, receiver, image, signature, true),
              Told(receiver, ML_DFU_SUCCEEDED, true));
    EXPECT_EQ(worker().LastResult(), ML_SUCCESS);
    return rig;
}

// What the bootloader takes, in what order, as the worker drives each engine to success: the
// direct engine erases its window page by page (to an end of 0xFFFF too), writes the address-0
// line's tail at 1, the signature, then that line's first byte; the page-buffer engines program
// pages of eight lines and finish last.
TEST(WorkerThroughTheBootloader, TransferFollowsEachEnginesOrder) {
    using Bytes = std::vector<std::uint8_t>;
    // The first bytes of a command: code, address high and low, size (and a sub-command).
    const auto signaturePieces = [](std::uint8_t code) {
        constexpr int kPieces = 16; // of a 256-byte signature
        std::vector<Bytes> pieces;
        for (int piece = 0; piece < kPieces; ++piece) {
            pieces.push_back({code, 0x00, static_cast<std::uint8_t>(piece * 0x10), 0x10});
        }
        return pieces;
    };
    const auto then = [](std::vector<Bytes> first, const std::vector<Bytes>& next) {
        first.insert(first.end(), next.begin(), next.end());
        return first;
    };
    const std::vector<Bytes> directEnd =
        then(then({{kBootloaderWrite, 0x00, 0x01, 15}}, signaturePieces(kBootloaderSignature)),
             {{kBootloaderWrite, 0x00, 0x00, 1}});
    const Bytes finish{kBootloaderPageCommand, 0x00, 0x00, 1, kPageFinish};
    const std::vector<Bytes> sorvikEnd{{kBootloaderPageCommand, 0x02, 0x00, 1, kPageProgram}, finish};
    const std::vector<Bytes> pikraEnd = then(signaturePieces(kBootloaderPageSignature), {finish});
    const std::vector<std::uint16_t> fivePages{0x0000, 0x0080, 0x0100, 0x0180, 0x0200};
    const struct {
        const char* name;
        BootloaderEngine engine;
        testsupport::SimFlashWindow window;
        std::size_t lines;
        bool signed_;
        std::size_t erases;
        std::vector<std::uint16_t> pages; // programmed, in order
        std::vector<Bytes> end;           // the last commands of the transfer
    } rows[] = {
        {"direct, signed", kDirect, {0x0000, 0x7FFF, 0x0080}, 6, true, 0x8000 / 0x80, {}, directEnd},
        {"direct, an end of 0xFFFF", kDirect, {0x0000, 0xFFFF, 0x1000}, 6, true, 16, {}, directEnd},
        {"Sorvik, 40 lines unsigned", kSorvik, {0x0000, 0x7FFF, 0x0080}, 40, false, 1, fivePages, sorvikEnd},
        {"Pikra, 40 lines signed", kPikra, {0x0000, 0x7FFF, 0x0080}, 40, true, 1, fivePages, pikraEnd},
    };
    const ImageFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = UpdatedWithLines(row.engine, row.window, folder, row.lines, row.signed_);
        auto& rig = *made;
        EXPECT_EQ(EraseCommands(rig, row.engine), row.erases);

        const auto commands = TransferCommands(rig);
        std::vector<std::uint16_t> pages;
        for (const auto& command : commands) {
            if (command[0] == kBootloaderPageCommand && command[4] == kPageProgram) {
                pages.push_back(static_cast<std::uint16_t>(command[1] << 8 | command[2]));
            }
        }
        EXPECT_EQ(pages, row.pages);
        ASSERT_GE(commands.size(), row.end.size());
        const auto from = commands.end() - static_cast<std::ptrdiff_t>(row.end.size());
        for (std::size_t i = 0; i < row.end.size(); ++i) {
            const auto& command = *(from + static_cast<std::ptrdiff_t>(i));
            EXPECT_EQ(
                Bytes(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(row.end[i].size())),
                row.end[i])
                << "command " << i << " of the last " << row.end.size();
        }

        Bytes written;
        for (const auto& [address, bytes] : legacytest::Lines(0x0000, row.lines)) {
            written.insert(written.end(), bytes.begin(), bytes.end());
        }
        const auto flashed = rig.bootloader->flash(0x0000, written.size() + 16);
        EXPECT_EQ(Bytes(flashed.begin(), flashed.end() - 16), written);
        EXPECT_EQ(Bytes(flashed.end() - 16, flashed.end()),
                  Bytes(16, testsupport::SimulatedBootloader::kErased));
    }
}

// Progress as the caller sees it never passes 100, whatever the engine: not with 100 lines and a
// signature, where the page-buffer engines reach 100 before the signature. Without a signature
// Sorvik tells 99 before its finish, Pikra 100 after it.
TEST(WorkerThroughTheBootloader, ProgressStopsAtAHundred) {
    enum class Last { AnyTime, BeforeTheFinish, AfterTheFinish };
    const struct {
        const char* name;
        BootloaderEngine engine;
        std::size_t lines;
        bool signed_;
        std::uint64_t last;
        Last when;
    } rows[] = {
        {"direct, 100 lines and a signature", kDirect, 100, true, 100, Last::AnyTime},
        {"Sorvik, 100 lines and a signature", kSorvik, 100, true, 100, Last::AnyTime},
        {"Pikra, 100 lines and a signature", kPikra, 100, true, 100, Last::AnyTime},
        {"Sorvik, 40 lines unsigned", kSorvik, 40, false, 99, Last::BeforeTheFinish},
        {"Pikra, 40 lines unsigned", kPikra, 40, false, 100, Last::AfterTheFinish},
    };
    const ImageFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made =
            UpdatedWithLines(row.engine, {0x0000, 0x7FFF, 0x0080}, folder, row.lines, row.signed_);
        const auto& rig = *made;
        EXPECT_EQ(rig.parameters(ML_EVENT_DFU_MILESTONE), (std::vector<std::uint64_t>{5, 6, 1, 3, 8}));
        const auto progress = rig.parameters(ML_EVENT_DFU_PROGRESS);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100u);
        EXPECT_EQ(progress.back(), row.last);

        const auto events = rig.recorder.events();
        const auto isFinish = [](const Event& e) {
            return e.type == ML_EVENT_DFU_MILESTONE && e.parameter == CDFUPureHid::kMilestoneFinalWrites;
        };
        const auto isProgress = [](const Event& e) { return e.type == ML_EVENT_DFU_PROGRESS; };
        const auto finish = std::find_if(events.begin(), events.end(), isFinish) - events.begin();
        const auto lastProgress =
            std::find_if(events.rbegin(), events.rend(), isProgress).base() - 1 - events.begin();
        if (row.when == Last::BeforeTheFinish) {
            EXPECT_LT(lastProgress, finish);
        } else if (row.when == Last::AfterTheFinish) {
            EXPECT_GT(lastProgress, finish);
        }
    }
}

// objcopy's image of a binary laid across 0x10000: the lines below it are written, the rest dropped.
TEST(WorkerThroughTheBootloader, ImageAcrossTheTopKeepsOnlyItsLinesBelow) {
    const auto binary = read_file(LEGACY_HEX_DIR "/across10000.bin");
    ASSERT_EQ(binary.size(), 256u);
    constexpr std::uint16_t kBelow = 0xFF80;
    const ImageFolder folder;
    const std::string signature = folder.signature();
    for (const auto& engine : {kSorvik, kPikra}) {
        SCOPED_TRACE(engine.name);
        const auto made = RigFor(engine, {0x0000, 0xFFFF, 0});
        auto& rig = *made;
        const ML_HANDLE receiver = rig.startWithReceiver();
        ASSERT_NE(receiver, 0u);
        EXPECT_EQ(
            ForceThroughTheBootloader(rig, receiver, LEGACY_HEX_DIR "/across10000.hex", signature, true),
            Told(receiver, ML_DFU_SUCCEEDED, true));
        const auto flashed = rig.bootloader->flash(kBelow, 0x80);
        EXPECT_EQ(std::vector<std::uint8_t>(flashed.begin(), flashed.end()),
                  std::vector<std::uint8_t>(binary.begin(), binary.begin() + 0x80));
        EXPECT_EQ(rig.commandCount(kBootloaderLoadPage), 8u) << "one page";
    }
}

} // namespace dfu_worker_test
