// A whole main image (16-byte header, 65,536 bytes of data: 4,096 packets) to the simulated USB device
// in its bootloader through the update API, from DFU_UpdateDeviceFW to DFU_UPDATE_SUCCEEDED, with
// tracing off, held against the device's own time in the same run: the delays the simulator's latency
// setting applied (bench/DeviceTime.h), with the simulator's lateness beside it. The same image
// through the test driver straight over the device library shows the library's share.
//
// Counters: "over_device", the transfer's wall time over the device's time; "overhead_us", the wall
// time beyond the device's time per packet; "p99_us" and "median_us", one packet's round trip beyond
// the device's delay per answer; "packets_per_s"; "transfer_ms"; "device_ms", "late_mean_us",
// "late_max_us" (DeviceTime). A run counts only when the simulator holds exactly the image and the
// update succeeded. BM_WatchdogRearm is the cost of one re-arm of the packet watchdog (a device-library
// timer).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/logging/xLog.h"
#include "app/update/DFUApi.h"
#include "app/update/cDevioDevice.h"
#include "bench/BenchGoals.h"
#include "bench/DeviceTime.h"
#include "bench/LatencySamples.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/Timer.h"
#include "devio/Source/cdevio_impl.h"
#include "support/DfuTransferDriver.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedHidppDevice.h"

namespace {

namespace layout = firmware_image;
using Clock = std::chrono::steady_clock;

constexpr int kPid = 0xC0DF;
constexpr std::size_t kPackets = 4096;
constexpr std::size_t kDataSize = kPackets * layout::kHeaderSize;
constexpr std::uint16_t kControlId = 0x00C3;
constexpr std::chrono::microseconds kLatency{1000};
constexpr std::chrono::milliseconds kBound{120000};
constexpr int kWatchdogMs = 15000;
const char* const kPath = "/usb/bench-api";

[[maybe_unused]] const bool kDeviceTimeGoal =
    bench::add_goal({"BM_UpdateApiTransfer1ms", "", bench::Measure::Value, 1.05, true, "over_device", "x"});

std::vector<std::uint8_t> image() {
    const auto header = layout::header(layout::kEntityMain, kPid, 1, 2, 3);
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    for (std::size_t i = 0; i < kDataSize; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 251));
    }
    return bytes;
}

// What the update API reports, with the times of the progress events.
class Outcome {
public:
    static void onEvent(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param) {
        auto& self = *static_cast<Outcome*>(user);
        const auto now = Clock::now();
        std::lock_guard lock(self.m_mutex);
        if (type == DFU_EVENT_DEVICE_ARRIVAL) {
            self.m_arrivals.push_back(device);
        } else if (type == DFU_EVENT_PROGRESS) {
            self.m_progress.push_back(now);
        } else if (type == DFU_EVENT_UPDATE_STATUS && (param == DFU_UPDATE_SUCCEEDED || param == DFU_UPDATE_FAILED)) {
            self.m_ended = true;
            self.m_succeeded = param == DFU_UPDATE_SUCCEEDED;
            self.m_end = now;
        }
        self.m_changed.notify_all();
    }
    static void onError(void*, DFU_DEVICE, DFU_EVENTTYPE, int, DFU_ERROR_INFO) {}

    // The `index`th arrival (from 0), or none within the bound.
    DFU_DEVICE arrival(std::size_t index) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kBound, [&] { return m_arrivals.size() > index; })) {
            return nullptr;
        }
        return m_arrivals[index];
    }
    void reset() {
        std::lock_guard lock(m_mutex);
        m_progress.clear();
        m_ended = false;
        m_succeeded = false;
    }
    // The end of the update, or none within the bound.
    bool succeeded(Clock::time_point& end, std::vector<Clock::time_point>& progress) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kBound, [&] { return m_ended; });
        end = m_end;
        progress = m_progress;
        return m_ended && m_succeeded;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DFU_DEVICE> m_arrivals;       // m_mutex
    std::vector<Clock::time_point> m_progress; // m_mutex
    bool m_ended = false;                      // m_mutex
    bool m_succeeded = false;                  // m_mutex
    Clock::time_point m_end;                   // m_mutex
};

// The device on the in-memory HID stack: a restart leaves the bus and comes back as a new arrival.
class Bench {
public:
    Bench() {
        dfu::EnableLogging(false);
        devio::EnableLogging(false);
        testsupport::SimConfig config;
        config.pid = kPid;
        config.path = kPath;
        m_sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        m_sim->enableDfu({.control_id = kControlId, .image_size = m_image.size()});
        m_node = m_layer.add_node(kPath, testsupport::InMemoryHidLayer::hidpp_properties(kPid), m_sim);
        m_sim->setRestartHook([this](bool) { replug(); });
        DFU_InitializeDevio();
        // Without the library's response cache on disk: the simulated device shows its bootloader and
        // its application under one identity, so a new node would first be described from the other
        // firmware's answers, kept in the same file, until the library's firmware check caught up.
        devio::cdevio.persistent_data_directory("");
        DFU_Initialize(&Outcome::onEvent, &Outcome::onError, &m_outcome);
    }
    ~Bench() {
        m_sim->setRestartHook([](bool) {});
        m_sim->waitUntilIdle();
        DFU_Deinitialize(true);
        std::lock_guard lock(m_mutex);
        m_layer.remove_node(m_node);
    }

    // The update API's handle of the device as it is now: each restart has moved the device to a
    // new node and the update API has reported that node's arrival. A switch written before then
    // would leave the library still reading the node it takes away, answered by the bootloader
    // already; the library would announce that node as a bootloader, and it would go at once.
    DFU_DEVICE current() {
        const auto restarts = m_sim->counts().restarts;
        std::size_t replugs = 0;
        {
            std::unique_lock lock(m_mutex);
            if (!m_replugged.wait_for(lock, kBound, [&] { return m_replugs >= restarts; })) {
                return nullptr;
            }
            replugs = m_replugs;
        }
        // The first node arrived before any restart.
        return m_outcome.arrival(replugs);
    }
    // The device's switch, written straight to the simulator once its application has arrived.
    DFU_DEVICE intoBootloader() {
        const DFU_DEVICE device = current();
        if (!device || m_sim->inBootloader()) {
            return device;
        }
        const auto restarts = m_sim->counts().restarts;
        const auto index = *m_sim->featureIndex(kControlId);
        m_sim->write({0x11, 0xFF, index, 0x11, 1, 0, 0, 0, 0x44, 0x46, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        m_sim->waitFor([restarts](const auto& counts) { return counts.restarts > restarts; });
        const DFU_DEVICE bootloader = current();
        DFU_DEVICEINFO info{};
        if (!bootloader || DFU_GetDeviceInfo(bootloader, &info) != DFU_STATUS_OK || !info.isBootloader) {
            return nullptr;
        }
        return bootloader;
    }
    // One update through the API, kept in `device` and `per_packet_us`; false when it did not
    // succeed whole.
    bool throughApi(bench::DeviceTime& device, std::vector<double>& per_packet_us) {
        const DFU_DEVICE device_handle = intoBootloader();
        if (!device_handle) {
            return false;
        }
        m_outcome.reset();
        std::vector<char> bytes(m_image.begin(), m_image.end());
        const auto restarts = m_sim->counts().restarts;
        m_sim->takeLatencyAccount();
        const auto start = Clock::now();
        if (DFU_UpdateDeviceFW(device_handle, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 0, 0,
                               0, false, false) != DFU_STATUS_OK) {
            return false;
        }
        Clock::time_point end;
        std::vector<Clock::time_point> progress;
        const bool succeeded = m_outcome.succeeded(end, progress);
        // Ended when this thread learns of it; the account taken at once, so that no answer delivered
        // later counts as device time.
        end = Clock::now();
        const auto account = m_sim->takeLatencyAccount();
        if (!succeeded || m_sim->dfuImage() != m_image) {
            return false;
        }
        // The success is reported once the restart is asked for: the device is back in its
        // application only after it, and the next switch starts from there.
        m_sim->waitFor([restarts](const auto& counts) { return counts.restarts > restarts; });
        device.add(end - start, account);
        bench::add_beyond_delay(progress, account, per_packet_us);
        return progress.size() == kPackets;
    }
    // The same through the driver, straight over the device library.
    // The driver reports no progress of its own: no round trips are kept.
    bool throughDriver(bench::DeviceTime& device, std::vector<double>& /*per_packet_us*/) {
        // The library's device behind the update API's handle, not any with the product id: the
        // node the last restart took away may still be listed.
        const auto wrapper = std::dynamic_pointer_cast<cDevioDevice>(intoBootloader());
        std::shared_ptr<devio::IFeature00d0DFU> dfu;
        for (const auto& found : devio::cdevio.devices()) {
            if (wrapper && wrapper->isDevioDevice(found)) {
                dfu = found->feature<devio::IFeature00d0DFU>();
            }
        }
        if (!dfu) {
            return false;
        }
        testsupport::DfuTransferDriver driver(dfu, m_image, kBound);
        const auto restarts = m_sim->counts().restarts;
        m_sim->takeLatencyAccount();
        const auto start = Clock::now();
        const auto result = driver.run();
        const auto end = Clock::now();
        const auto account = m_sim->takeLatencyAccount();
        // The driver's restart takes the device back to its application before the next run.
        m_sim->waitFor([restarts](const auto& counts) { return counts.restarts > restarts; });
        if (result.kind != testsupport::DfuTransferDriver::Result::Kind::Done ||
            m_sim->dfuImage() != m_image) {
            return false;
        }
        device.add(end - start, account);
        return true;
    }
    void setLatency(std::chrono::microseconds latency) { m_sim->setLatency(latency); }

private:
    void replug() {
        std::lock_guard lock(m_mutex);
        m_layer.remove_node(m_node);
        m_node = m_layer.add_node(kPath, testsupport::InMemoryHidLayer::hidpp_properties(kPid), m_sim);
        ++m_replugs;
        m_replugged.notify_all();
    }

    const std::vector<std::uint8_t> m_image = image();
    testsupport::InMemoryHidLayer& m_layer = testsupport::InMemoryHidLayer::installed();
    std::shared_ptr<testsupport::SimulatedHidppDevice> m_sim;
    Outcome m_outcome;
    std::mutex m_mutex;
    std::condition_variable m_replugged;
    devio::IOHIDDeviceRef m_node; // m_mutex
    std::size_t m_replugs = 0;    // m_mutex; the restarts whose move is done
};

// The device library runs once per process: every benchmark shares the one bench.
Bench& bench() {
    static Bench instance;
    return instance;
}

using Road = bool (Bench::*)(bench::DeviceTime&, std::vector<double>&);

void transfer(benchmark::State& state, Road road, std::chrono::microseconds latency) {
    auto& b = bench();
    b.setLatency(latency);
    bench::DeviceTime device;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto before = device.wall_us();
        if (!(b.*road)(device, samples)) {
            state.SkipWithError("the transfer did not leave exactly the image");
            return;
        }
        state.SetIterationTime((device.wall_us() - before) / 1e6);
    }
    const auto runs = static_cast<double>(device.runs());
    const double wall = device.wall_us() / runs;
    state.counters["overhead_us"] = (device.wall_us() - device.device_us()) / runs / kPackets;
    state.counters["transfer_ms"] = wall / 1000;
    state.counters["packets_per_s"] = kPackets / (wall / 1e6);
    device.report(state);
    bench::report_percentiles(state, samples);
}

void BM_UpdateApiTransfer1ms(benchmark::State& state) {
    transfer(state, &Bench::throughApi, kLatency);
}
BENCHMARK(BM_UpdateApiTransfer1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibraryTransfer1ms(benchmark::State& state) {
    transfer(state, &Bench::throughDriver, kLatency);
}
BENCHMARK(BM_LibraryTransfer1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UpdateApiTransferNoLatency(benchmark::State& state) {
    transfer(state, &Bench::throughApi, std::chrono::microseconds(0));
}
BENCHMARK(BM_UpdateApiTransferNoLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One re-arm of a running watchdog, as each accepted packet makes it.
void BM_WatchdogRearm(benchmark::State& state) {
    const auto timer = devio::ITimer::create(0);
    for (auto _ : state) {
        timer->start(kWatchdogMs);
    }
    timer->stop();
}
BENCHMARK(BM_WatchdogRearm)->Unit(benchmark::kMicrosecond);

} // namespace
