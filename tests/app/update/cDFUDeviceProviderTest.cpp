// The device provider over the device library on the in-memory HID stack and a scripted older
// engine: its passes, the devices it wraps and announces, quits at every stage of a start, and the
// device library's folder with what start-up tells of it.

#include "app/update/cDFUDeviceProvider.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/logging/xLog.h"
#include "app/update/DFUApi.h"
#include "app/update/UpdateCoreShutdown.h"
#include "app/update/cDevioCache.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/MacOS/BluetoothPidCache.h"
#include "kestr/util/src/crypto.h"
#include "devio/Source/cdevio_impl.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "support/BadPaths.h"
#include "support/DevioTraceCapture.h"
#include "support/FakeDeviceClock.h"
#include "support/Eventually.h"
#include "support/InMemoryHidLayer.h"
#include "support/NoThreadToStart.h"
#include "support/ProcessThreads.h"
#include "support/SimulatedHidppDevice.h"
#include "support/UnwritableFiles.h"
#include "tests/app/update/DfuEventRecorder.h"
#include "tests/app/update/ScriptedMLEngine.h"
#include "tests/devio/Source/Logging/LogLines.h"

namespace c_dfu_device_provider_test {

namespace fs = boost::filesystem;
using testsupport::eventually;
using updatetest::DfuEventRecorder;
using updatetest::ScriptedMLEngine;

constexpr long kDevicePid = 0xFF60;
constexpr long kReceiverPid = 0xFF49; // one of the catalogue's receivers, left to the older engine

const std::string kArrival = "event 0 0";
const std::string kRemoval = "event 1 0";
const std::string kEnumerated = "event 2 0";
const std::string kConnected = "event 3 0";

std::size_t traced(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

class DeviceProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dfu::EnableLogging(true);
        dfu::XLogUnbuffer();
        IMLEngine::replace(engine);
    }
    void TearDown() override {
        DFU_Deinitialize(true);
        IMLEngine::replace(nullptr);
    }

    // A simulated device plugged in before the pass, known to the library once it has been described.
    std::shared_ptr<testsupport::SimulatedHidppDevice> plug(long pid, const std::string& path) {
        testsupport::SimConfig config;
        config.pid = static_cast<int>(pid);
        config.path = path;
        auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        testsupport::SimFirmware firmware;
        firmware.entities = {{0, "MPM", 0x1203, 0x0021, true}};
        sim->setFirmware(firmware);
        nodes.push_back(layer.add_node(path, testsupport::InMemoryHidLayer::hidpp_properties(pid), sim));
        sims.push_back(sim);
        return sim;
    }
    static bool libraryKnows(std::size_t count) {
        return eventually([count] { return devio::cdevio.devices().size() == count; });
    }
    void initializeAndWait() {
        ASSERT_EQ(DFU_Initialize(&DfuEventRecorder::onEvent, &DfuEventRecorder::onError, &recorder), DFU_STATUS_OK);
    }

    testsupport::InMemoryHidLayer& layer = testsupport::InMemoryHidLayer::installed();
    std::shared_ptr<ScriptedMLEngine> engine = std::make_shared<ScriptedMLEngine>();
    DfuEventRecorder recorder;
    std::vector<devio::IOHIDDeviceRef> nodes;
    std::vector<std::shared_ptr<testsupport::SimulatedHidppDevice>> sims;
};

TEST_F(DeviceProviderTest, WithoutDevicesThePassStartsTheOlderEngineAndReportsItsEnumerationOnly) {
    DFU_InitializeDevio();
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    EXPECT_EQ(recorder.events(), std::vector<std::string>{kEnumerated});
    EXPECT_EQ(recorder.handles().at(0), nullptr);
    EXPECT_NE(recorder.threads().at(0), std::this_thread::get_id());
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "initialize"}));
    EXPECT_EQ(traced("Intializing devio."), 1u);
}

TEST_F(DeviceProviderTest, APresentDeviceIsConnectedThenAnnouncedOnTheLoopThread) {
    plug(kDevicePid, "/usb/1-1");
    DFU_InitializeDevio();
    ASSERT_TRUE(libraryKnows(1));
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], kConnected);
    EXPECT_EQ(events[1], kArrival);
    EXPECT_EQ(recorder.handles()[0], recorder.handles()[1]);
    for (const auto thread : recorder.threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    DFU_DEVICEINFO info;
    ASSERT_EQ(DFU_GetDeviceInfo(recorder.handles()[1], &info), DFU_STATUS_OK);
    EXPECT_EQ(info.pid, static_cast<std::uint32_t>(kDevicePid));
    EXPECT_EQ(info.fwEntityCount, 1u);
}

TEST_F(DeviceProviderTest, ACatalogueReceiverIsLeftToTheOlderEngineAndItsRemovalSaysNothing) {
    plug(kReceiverPid, "/usb/1-2");
    DFU_InitializeDevio();
    ASSERT_TRUE(libraryKnows(1));
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    layer.remove_node(nodes.at(0));
    ASSERT_TRUE(libraryKnows(0));
    // A device that comes after the removal shows the removal has been handled.
    plug(kDevicePid, "/usb/1-3");
    ASSERT_TRUE(eventually([this] { return recorder.count(kArrival) == 1; }));
    EXPECT_EQ(recorder.count(kRemoval), 0u);
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{kEnumerated, kConnected, kArrival}));
}

TEST_F(DeviceProviderTest, ASecondPassAnnouncesDevicesAgainAndOnlyItsOwnHandleHearsTheUnplug) {
    plug(kDevicePid, "/usb/1-1");
    DFU_InitializeDevio();
    ASSERT_TRUE(libraryKnows(1));
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kArrival) == 1; }));
    const DFU_DEVICE first = recorder.handles().at(1);
    DFU_Deinitialize(false);

    recorder.clear();
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    ASSERT_EQ(recorder.count(kArrival), 1u);
    const DFU_DEVICE second = recorder.handles().at(1);
    EXPECT_NE(first, second);

    recorder.clear();
    layer.remove_node(nodes.at(0));
    ASSERT_TRUE(eventually([this] { return recorder.count(kRemoval) == 1; }));
    ASSERT_TRUE(libraryKnows(0));
    plug(kDevicePid, "/usb/1-4");
    ASSERT_TRUE(eventually([this] { return recorder.count(kArrival) == 1; }));
    EXPECT_EQ(recorder.count(kRemoval), 1u);
    EXPECT_EQ(recorder.handles().at(0), second);
    for (const auto& handle : recorder.handles()) {
        EXPECT_NE(handle, first);
    }
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "initialize", "abort 1", "deinitialize",
                                                                "abort 0", "initialize"}));
}

TEST_F(DeviceProviderTest, ASecondInitializeReplacesTheCallbacksAndStartsNothing) {
    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    DfuEventRecorder later;
    ASSERT_EQ(DFU_Initialize(&DfuEventRecorder::onEvent, &DfuEventRecorder::onError, &later), DFU_STATUS_OK);
    EXPECT_EQ(traced("DFU Device Provider already initialized."), 1u);
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "initialize"}));
    plug(kDevicePid, "/usb/1-5");
    ASSERT_TRUE(eventually([&later] { return later.count(kArrival) == 1; }));
    EXPECT_EQ(recorder.count(kArrival), 0u);
}

// A system without a thread for the loop fails the start; the provider is not left initialised, so
// the next start runs the pass.
TEST_F(DeviceProviderTest, AThreadThatCannotStartFailsTheStartAndTheNextStartRuns) {
    DFU_InitializeDevio();
    {
        const testsupport::NoThreadToStart noThread;
        EXPECT_EQ(DFU_Initialize(&DfuEventRecorder::onEvent, &DfuEventRecorder::onError, &recorder),
                  DFU_STATUS_FAILED);
    }
    EXPECT_EQ(traced("DFU Event Loop thread could not be started"), 1u);
    EXPECT_EQ(engine->calls.events(), std::vector<std::string>{"abort 0"});

    initializeAndWait();
    ASSERT_TRUE(eventually([this] { return recorder.count(kEnumerated) == 1; }));
    EXPECT_EQ(traced("DFU Device Provider already initialized."), 0u);
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "abort 0", "initialize"}));
}

TEST_F(DeviceProviderTest, AQuitDuringTheOlderEnginesEnumerationAbortsItAndEndsThePass) {
    engine->holdEnumeration = true;
    auto starting = std::async(std::launch::async, [this] { initializeAndWait(); });
    ASSERT_TRUE(engine->waitForInitialize());
    DFU_Deinitialize(false);
    ASSERT_EQ(starting.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "initialize", "abort 1", "deinitialize"}));
    EXPECT_EQ(traced("DFU Event Loop thread -- started:0, aborted:1"), 1u);
}

// The older engine schedules its HID manager on the pass's loop as it starts, which queues there a
// matching callback for each present device. A quit that stops the loop before it has taken them ends
// the pass with them still queued: they end with the pass unrun, whether the library goes on or ends
// too, and neither they nor a removal posted later hold the device.
class QuitWithTheOlderEnginesMatchesQueued : public DeviceProviderTest,
                                             public ::testing::WithParamInterface<bool> {
protected:
    static void matched(void* context, devio::IOReturn, void*, devio::IOHIDDeviceRef) {
        ++*static_cast<int*>(context);
    }
    int matches = 0;
};

TEST_P(QuitWithTheOlderEnginesMatchesQueued, EndsThemWithThePassAndHoldsNoDevice) {
    const bool shutdownDevio = GetParam();
    // A receiver's bootloader: the older engine's manager matches it, the device library's do not.
    auto properties = testsupport::InMemoryHidLayer::hidpp_properties(0xFFB0);
    properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(testsupport::SimConfig{});
    std::weak_ptr<devio::IOHIDDevice> device = layer.add_node("sim://provider/bootloader", properties, sim);
    devio::IOHIDManagerRef manager;
    engine->onInitialize = [this, &manager] {
        manager = layer.IOHIDManagerCreate(nullptr, devio::kIOHIDOptionsTypeNone);
        const devio::HidMatching vendorOnly{platform::iokit::kMakerVendorId, {}};
        layer.IOHIDManagerSetDeviceMatching(manager, &vendorOnly);
        layer.IOHIDManagerRegisterDeviceMatchingCallback(manager, &matched, &matches);
        layer.IOHIDManagerRegisterDeviceRemovalCallback(manager, &matched, &matches);
        layer.IOHIDManagerScheduleWithRunLoop(manager, layer.CFRunLoopGetCurrent(), devio::kCFRunLoopDefaultMode);
    };
    engine->holdEnumeration = true;
    auto starting = std::async(std::launch::async, [this] { initializeAndWait(); });
    ASSERT_TRUE(engine->waitForInitialize());
    DFU_Deinitialize(shutdownDevio);
    ASSERT_EQ(starting.wait_for(testsupport::kEventBound), std::future_status::ready);
    ASSERT_EQ(traced("DFU Event Loop thread -- started:0, aborted:1"), 1u);

    layer.remove_node(device.lock());
    EXPECT_EQ(layer.held_devices(), std::vector<std::string>{});
    EXPECT_TRUE(device.expired());
    EXPECT_EQ(matches, 0);
}

INSTANTIATE_TEST_SUITE_P(LibraryGoesOnOrEnds, QuitWithTheOlderEnginesMatchesQueued, ::testing::Bool());

TEST_F(DeviceProviderTest, AQuitDuringTheBluetoothLeWaitEndsItAtOnceAndStartsNothing) {
    // Time stands still: only the quit can end the six-second wait.
    const auto clock = testsupport::FakeDeviceClock::install();
    // OpenSSL's one-time set-up runs on this thread: the first digest would otherwise come on a device
    // library job thread, and OpenSSL 3.0 leaves that thread's set-up error record behind once it ends.
    (void)kestr::util::crypto::sha256(std::string());
    // A paired LE device of the maker with no HID node: listed, not connected.
    const std::string address = "00-1f-20-00-00-0b";
    const auto preferences = std::filesystem::path(std::getenv("HOME")) / "bluetooth.plist";
    std::ofstream(preferences) << "<plist version=\"1.0\"><dict><key>DeviceCache</key><dict><key>" + address +
                                      "</key><dict><key>VendorID</key><integer>1133</integer><key>ProductID</key>"
                                      "<integer>" + std::to_string(kDevicePid) +
                                      "</integer><key>LowEnergyPointer</key><true/></dict></dict></dict></plist>";
    const auto stack = platform::bluetooth::BluetoothStack::make(preferences.string());
    platform::bluetooth::BluetoothStack::install(stack);
    platform::bluetooth::BluetoothDevice::Description paired;
    paired.name = "Pointer";
    paired.address = address;
    stack->addDevice(paired);

    DFU_InitializeDevio();
    ASSERT_TRUE(libraryKnows(1));
    const auto listed = devio::cdevio.devices().at(0);
    ASSERT_EQ(listed->bus_type(), devio::BusType::Ble);
    ASSERT_FALSE(listed->connected());

    auto starting = std::async(std::launch::async, [this] { initializeAndWait(); });
    ASSERT_TRUE(eventually([&clock] { return !clock->waits("BLE start-up wait").empty(); }));
    DFU_Deinitialize(false);
    ASSERT_EQ(starting.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_EQ(clock->waits("BLE start-up wait"), std::vector<std::int64_t>{6000});
    EXPECT_EQ(traced("Found disconnected BLE device. Issuing BLE DFU workaround."), 1u);
    // Once for the wait, once more for the kept list, which is not announced.
    EXPECT_EQ(traced("DFU Event Loop will skip device enumeration."), 2u);
    EXPECT_EQ(traced("DFU Event Loop thread -- started:0, aborted:1"), 1u);
    EXPECT_EQ(engine->calls.events(), (std::vector<std::string>{"abort 0", "abort 1"}));
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(DeviceProviderTest, AQuitWhileTheStartIsStillUnderWayNeitherThrowsNorHangs) {
    engine->holdReset = true;
    auto starting = std::async(std::launch::async, [this] { initializeAndWait(); });
    ASSERT_TRUE(engine->waitForReset());
    auto quitting = std::async(std::launch::async, [] { DFU_Deinitialize(false); });
    engine->releaseReset();
    ASSERT_EQ(starting.wait_for(testsupport::kEventBound), std::future_status::ready);
    ASSERT_EQ(quitting.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_NO_THROW(starting.get());
    EXPECT_NO_THROW(quitting.get());
    EXPECT_EQ(traced("Expected DFU Event Loop thread shutdown"), 0u);
}

TEST_F(DeviceProviderTest, QuittingAtOnceAfterEachStartLeavesNothingRunning) {
    for (int pass = 0; pass < 5; ++pass) {
        initializeAndWait();
        DFU_Deinitialize(false);
    }
    EXPECT_EQ(traced("Expected DFU Event Loop thread shutdown"), 0u);
    EXPECT_EQ(engine->calls.count(), 5u * 4u);
}

TEST_F(DeviceProviderTest, ShuttingTheLibraryDownThenDestroyingTheProviderTracesOnce) {
    {
        cDFUDeviceProvider provider;
        provider.Initialize();
        provider.Deinitialize(true);
    }
    EXPECT_EQ(traced("Cannot deinitialize DFU Device Provider that isn't initialized."), 1u);
    EXPECT_TRUE(devio::cdevio.devices().empty());
}

// The window's first page starts the library and a quit comes while its first bus is still being
// registered, before any pass ran: the update core's shutdown stops what was started all the same,
// and no thread of the library, its buses or the Bluetooth stand-ins is left to the process's exit.
TEST_F(DeviceProviderTest, AQuitWhileTheLibraryStartsLeavesNoThreadOfItRunning) {
    const std::size_t before = testsupport::thread_count();
    std::promise<std::future<void>> quitStarted;
    layer.before_next_call("IOHIDManagerScheduleWithRunLoop", [&quitStarted] {
        quitStarted.set_value(std::async(std::launch::async, [] { ShutdownUpdateCore(); }));
    });
    DFU_InitializeDevio();
    auto started = quitStarted.get_future();
    ASSERT_EQ(started.wait_for(testsupport::kEventBound), std::future_status::ready);
    auto quitting = started.get();
    ASSERT_EQ(quitting.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_TRUE(testsupport::threads_end(before, testsupport::kEventBound))
        << testsupport::thread_count() << " threads, " << before << " before the library started";
    EXPECT_EQ(traced("Cannot deinitialize DFU Device Provider that isn't initialized."), 1u);
    EXPECT_EQ(traced("Shutting down devio."), 1u);
}

TEST(DevioCacheTest, TheFolderIsMadeUnderTheUsersDataFolderOrTracedWhenItCannotBe) {
    testsupport::InMemoryHidLayer::installed();
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    const fs::path data = fs::path(std::getenv("XDG_DATA_HOME"));
    const fs::path folder = data / "Kestr" / "Quillmere" / "devio_cache";
    EXPECT_EQ(cDevioCache::GetDevioCacheFolder(), folder.string());
    cDevioCache::ConfigureDevioCache();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(traced("Devio persistent folder set to: " + folder.string()), 1u);
    // The folders made for it are the user's alone.
    for (fs::path made = folder; made != data; made = made.parent_path()) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }

    fs::remove_all(data / "Kestr");
    fs::create_directories(folder.parent_path());
    std::ofstream((folder).string()) << "in the way";
    cDevioCache::ConfigureDevioCache();
    EXPECT_EQ(traced("Failed to create devio persistent data folder, \"" + folder.string() + "\""), 1u);
    EXPECT_EQ(traced("Devio persistent folder set to:"), 1u);
}

TEST(DevioCacheTest, AnEmptyBaseFolderIsAFailureNeverARelativeFolder) {
    testsupport::InMemoryHidLayer::installed();
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    const fs::path cwd = fs::current_path();
    setenv("HOME", "", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(cDevioCache::GetDevioCacheFolder(), "");
    cDevioCache::ConfigureDevioCache();
    EXPECT_FALSE(fs::exists(cwd / "Kestr"));
    EXPECT_EQ(traced("Failed to create devio persistent data folder, \"\""), 1u);
}

class UnwritableCacheFileAtStartUp : public ::testing::TestWithParam<testsupport::UnwritableFile> {};

// Start-up gives the folder, then turns the bus switches on, and each switch rebuilds the bus stack
// with a new bus whose cache is given the folder again: still one error line, with the reason.
TEST_P(UnwritableCacheFileAtStartUp, IsToldInOneErrorLine) {
    testsupport::InMemoryHidLayer::installed();
    testsupport::DevioTraceCapture capture;
    const std::filesystem::path file =
        std::filesystem::path(cDevioCache::GetDevioCacheFolder()) / devio::BluetoothPidCache::kFileName;
    // The device library's threads start from this one, so they write as a user would too.
    testsupport::run_without_permission_overrides([&] {
        GetParam().block(file);
        DFU_InitializeDevio();
        devio::cdevio.devices(); // after the last rebuild
        GetParam().unblock(file);
    });
    const std::string traces = capture.text();
    EXPECT_EQ(testsupport::error_lines(traces, devio::BluetoothPidCache::kFileName), 1u) << traces;
    EXPECT_EQ(testsupport::error_lines(traces, std::string(devio::BluetoothPidCache::kFileName) +
                                                   " cannot be written (" +
                                                   std::make_error_code(GetParam().reason).message() + ")"),
              1u)
        << traces;
}

INSTANTIATE_TEST_SUITE_P(EachShape, UnwritableCacheFileAtStartUp,
                         ::testing::ValuesIn(testsupport::kUnwritableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace c_dfu_device_provider_test
