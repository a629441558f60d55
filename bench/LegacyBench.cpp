// The older receiver update engine's image transfer: a 64 KiB image as Intel HEX (4,096 lines of 16
// bytes, the whole address space) and a 256-byte signature, taken by the direct bootloader engine from
// its preparation (the window query and the erase, InitializeDFU) to the signature's last piece
// (ExecuteDFU), to the simulated bootloader of an older receiver, which answers every command after 1 ms,
// on the in-memory HID layer. The yardstick is the bootloader's own time in the same run: the delays
// its latency applied (bench/DeviceTime.h), with the simulator's lateness beside it.
//
// Counters: "commands", the commands the bootloader took; "overhead_us", the wall time beyond the
// device's time per command; "transfer_ms"; "over_device" and the other figures of
// bench/DeviceTime.h. A run whose flash does not hold exactly the image fails.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/legacy/DFU.h"
#include "app/legacy/DFUPureHid.h"
#include "app/legacy/EventRecorder.h"
#include "app/legacy/IntelHexWriter.h"
#include "app/legacy/LegacyFixture.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/Singleton.h"
#include "bench/BenchGoals.h"
#include "bench/DeviceTime.h"
#include "support/Eventually.h"
#include "support/SimulatedBootloader.h"
#include "support/SimulatedHidppDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr long kBootloaderPid = 0xFFB0; // an older receiver's direct bootloader
constexpr std::size_t kLineSize = 16;
constexpr std::size_t kLines = 4096;
constexpr std::size_t kSignatureSize = 256;
constexpr testsupport::SimFlashWindow kWholeFlash{0x0000, 0xFFFF, 0x0200};
constexpr std::chrono::microseconds kLatency{1000};
constexpr std::chrono::milliseconds kBound{120000};
constexpr std::chrono::milliseconds kLoopSlice{50};
constexpr long kCommandSize = 32;
constexpr std::uint16_t kBootloaderUsagePage = 0xFFB0;

[[maybe_unused]] const bool kDeviceTimeGoal =
    bench::add_goal({"BM_LegacyImageTransfer1ms", "", bench::Measure::Value, 1.1, true, "over_device", "x"});

Bytes imageBytes() {
    Bytes bytes(kLines * kLineSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 1);
    }
    return bytes;
}

legacy::SFirmware firmware(const std::string& bytes) {
    legacy::SFirmware file;
    file.size = static_cast<std::uint32_t>(bytes.size());
    file.data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(file.data.get(), bytes.data(), bytes.size());
    return file;
}

legacy::SFirmware hexImage(const Bytes& bytes) {
    std::vector<legacy::HexRecord> records;
    for (std::size_t at = 0; at < bytes.size(); at += kLineSize) {
        records.push_back({static_cast<std::uint32_t>(at),
                           Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + kLineSize))});
    }
    return firmware(legacy::WriteIntelHex(records));
}

legacy::SFirmware signature() {
    std::string bytes(kSignatureSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0x80 + i);
    }
    return firmware(bytes);
}

// The engine started with the bootloader present on the in-memory HID layer, as an update from the
// bootloader's own record starts. The bench holds the worker's operation lock, so that the worker's
// refresh of the devices' states never talks to the bootloader the engine drives.
class Bench {
public:
    Bench()
        : m_loop(devio::MacOSAbstractionLayer().CFRunLoopGetCurrent()),
          m_engineOnly(legacy::Singleton<legacy::CDFU>::Instance().OperationLock()) {
        m_bootloader->setWindow(kWholeFlash);
        testsupport::SimConfig config;
        config.personality = testsupport::SimPersonality::Bootloader;
        m_sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        m_sim->setBootloader(m_bootloader);
        m_sim->setLatency(kLatency);
    }
    ~Bench() { ML_Deinitialize(); }

    // The bootloader's handle once the engine has seen it arrive; 0 when it did not.
    ML_HANDLE start() {
        if (ML_Initialize(legacytest::EventRecorder::Callback, &m_recorder) != ML_SUCCESS) {
            return 0;
        }
        auto properties = testsupport::InMemoryHidLayer::hidpp_properties(kBootloaderPid);
        properties[platform::iokit::kIOHIDDeviceUsagePairsKey] =
            platform::iokit::HidUsagePairs{{kBootloaderUsagePage, 1}};
        properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = kCommandSize;
        properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = kCommandSize;
        m_world.layer.add_node("sim://legacy/bootloader", std::move(properties), m_sim);
        if (!pumpUntil([&] { return !m_recorder.events(ML_EVENT_DEVICE_ARRIVAL).empty(); })) {
            return 0;
        }
        return m_recorder.events(ML_EVENT_DEVICE_ARRIVAL).back().handle;
    }

    // Runs `step` on a thread of its own while this thread handles the engine's arrivals and removals
    // on its run loop, which sleeps until there is work: a loop polled every millisecond would take
    // its share of the two cores from the engine. `ended`: when the step ended, on its own thread.
    template <typename Step>
    ML_STATUS run(Step&& step, Clock::time_point& ended) {
        auto result = std::async(std::launch::async, [&] {
            const ML_STATUS status = step();
            ended = Clock::now();
            m_loop->perform([] {}); // wakes the loop
            return status;
        });
        const auto give_up = Clock::now() + kBound;
        auto finished = [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        while (!finished() && Clock::now() < give_up) {
            m_loop->run_once(kLoopSlice);
        }
        return finished() ? result.get() : ML_CRITICAL_ERROR;
    }

    testsupport::SimulatedHidppDevice& sim() { return *m_sim; }
    Bytes flash(std::size_t length) const { return m_bootloader->flash(0, length); }

private:
    template <typename Condition>
    bool pumpUntil(Condition&& condition) {
        return testsupport::eventually(
            condition, [&] { m_loop->run_once(std::chrono::milliseconds(0)); }, kBound);
    }

    legacytest::LegacySurroundings m_world;
    legacytest::EventRecorder m_recorder;
    const std::shared_ptr<testsupport::SimulatedBootloader> m_bootloader =
        std::make_shared<testsupport::SimulatedBootloader>(testsupport::SimBootloaderKind::Direct);
    std::shared_ptr<testsupport::SimulatedHidppDevice> m_sim;
    const devio::CFRunLoopRef m_loop;
    std::unique_lock<std::mutex> m_engineOnly;
};

void BM_LegacyImageTransfer1ms(benchmark::State& state) {
    const Bytes bytes = imageBytes();
    legacy::SFirmware image = hexImage(bytes);
    legacy::SFirmware signed_by = signature();
    Bench bench;
    const ML_HANDLE bootloader = bench.start();
    if (bootloader == 0) {
        state.SkipWithError("the bootloader did not arrive");
        return;
    }
    bench::DeviceTime device;
    std::size_t commands = 0;
    for (auto _ : state) {
        legacy::CDFUPureHid engine(0);
        engine.receiverHandle = bootloader;
        engine.targetHandle = bootloader;
        engine.SetImages(&image, &signed_by);
        const auto before = bench.sim().requests().size();
        bench.sim().takeLatencyAccount();
        Clock::time_point end;
        const auto start = Clock::now();
        const ML_STATUS status = bench.run(
            [&] {
                const ML_STATUS initialized = engine.InitializeDFU();
                return initialized == ML_SUCCESS ? engine.ExecuteDFU(&image, &signed_by) : initialized;
            },
            end);
        const auto account = bench.sim().takeLatencyAccount();
        if (status != ML_SUCCESS || bench.flash(bytes.size()) != bytes) {
            const std::string error = "the bootloader's flash does not hold the image (engine status " +
                                      std::to_string(static_cast<int>(status)) + ")";
            state.SkipWithError(error.c_str());
            return;
        }
        commands += bench.sim().requests().size() - before;
        device.add(end - start, account);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const auto runs = static_cast<double>(device.runs());
    state.counters["commands"] = static_cast<double>(commands) / runs;
    state.counters["overhead_us"] = (device.wall_us() - device.device_us()) / static_cast<double>(commands);
    state.counters["transfer_ms"] = device.wall_us() / runs / 1000;
    device.report(state);
}
BENCHMARK(BM_LegacyImageTransfer1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
