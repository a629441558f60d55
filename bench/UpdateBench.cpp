// A whole firmware transfer of 4,096 packets (64 KiB) through the library facade to the simulated
// bootloader on the in-memory HID stack, with logging off, timed from the start command to the end of
// the driver's run (the restart written). Its yardstick is the device's own time in the same run: the
// delays the simulator's latency setting applied (bench/DeviceTime.h), with the simulator's lateness
// beside it. The same transfer made straight with the simulator shows what the bench itself costs.
//
// Counters: "overhead_us", the mean cost per packet beyond the device's time (wall time minus the
// delays applied, per packet); "over_device", the wall time over the device's time; "p99_us" and
// "median_us", one packet's round trip beyond the device's delay per answer; "packets_per_s";
// "transfer_ms", the transfer's wall time; "device_ms", "late_mean_us", "late_max_us" (DeviceTime). A
// run whose bootloader does not hold exactly the image sent fails.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/DeviceTime.h"
#include "bench/LatencySamples.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/cdevio_impl.h"
#include "support/DfuTransferDriver.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedHidppDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Report;
using testsupport::SimulatedHidppDevice;

constexpr int kPid = 0xC0DE;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kPackets = 4096; // the start's header and 4,095 data packets
constexpr std::size_t kImageSize = kPackets * kBlockSize;
constexpr std::uint16_t kControlId = 0x00C3;
constexpr std::uint8_t kSwid = 1;
constexpr std::uint8_t kStart = 4;
constexpr std::size_t kLongReportSize = 20;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kStatusAt = kHeaderSize + 4; // after the packet number
constexpr std::uint8_t kContinue = 1;
constexpr std::chrono::microseconds kLatency{1000};
constexpr std::chrono::milliseconds kWaitBound{60000}; // generous: a wait status never comes here
constexpr std::chrono::seconds kArrivalBound{10};
const char* const kPath = "/usb/bench-1";

// At most 50 us per packet beyond the device, and the whole transfer within 1.1 x the device's time.
[[maybe_unused]] const bool kOverheadGoal = bench::add_goal(
    {"BM_FacadeTransfer1ms", "", bench::Measure::Value, 50, true, "overhead_us", "us"});
[[maybe_unused]] const bool kDeviceTimeGoal =
    bench::add_goal({"BM_FacadeTransfer1ms", "", bench::Measure::Value, 1.1, true, "over_device", "x"});

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

Report longRequest(std::uint8_t index, std::uint8_t function, const std::uint8_t* params, std::size_t count) {
    Report request(kLongReportSize, 0);
    request[0] = 0x11;
    request[1] = 0xFF;
    request[2] = index;
    request[3] = static_cast<std::uint8_t>(function << 4 | kSwid);
    std::copy_n(params, std::min(count, kLongReportSize - kHeaderSize), request.begin() + kHeaderSize);
    return request;
}

// A device that switched into its bootloader: 0x00C3's switch, written straight to the simulator.
void intoBootloader(SimulatedHidppDevice& sim) {
    if (sim.inBootloader()) {
        return;
    }
    const auto restarts = sim.counts().restarts;
    const std::uint8_t enter[] = {1, 0, 0, 0, 0x44, 0x46, 0x55};
    sim.write(longRequest(*sim.featureIndex(kControlId), 1, enter, sizeof enter));
    sim.waitFor([restarts](const auto& counts) { return counts.restarts > restarts; });
}

std::shared_ptr<SimulatedHidppDevice> bootloaderDevice() {
    testsupport::SimConfig config;
    config.pid = kPid;
    config.path = kPath;
    auto sim = std::make_shared<SimulatedHidppDevice>(config);
    sim->enableDfu({.control_id = kControlId, .image_size = kImageSize});
    sim->open();
    intoBootloader(*sim);
    return sim;
}

// The event times of one transfer: every status event, taken on the thread that posts it.
class StatusTimes : public devio::IIFeature00d0DFU::Report {
public:
    void onDfuStatus(unsigned int, std::vector<std::uint8_t>) override {
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_times.push_back(now);
    }
    std::vector<Clock::time_point> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_times, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_times; // m_mutex
};

// What the transfers of one benchmark cost beyond the device's time.
struct Transfers {
    bench::DeviceTime device;
    std::vector<double> per_packet_us; // one packet's round trip beyond the device's delay per answer
};

void report(benchmark::State& state, const Transfers& transfers) {
    const auto runs = static_cast<double>(transfers.device.runs());
    const double wall = transfers.device.wall_us() / runs;
    state.counters["overhead_us"] =
        (transfers.device.wall_us() - transfers.device.device_us()) / runs / kPackets;
    state.counters["transfer_ms"] = wall / 1000;
    state.counters["packets_per_s"] = kPackets / (wall / 1e6);
    transfers.device.report(state);
    auto samples = transfers.per_packet_us;
    bench::report_percentiles(state, samples);
}

// Keeps one transfer's figures: it began at `start` and ends now; `times` are its status events (or
// answers). The simulator's account is taken at once, so that no answer delivered after the end
// counts as device time.
void keep(benchmark::State& state, Transfers& transfers, Clock::time_point start,
          const std::vector<Clock::time_point>& times, SimulatedHidppDevice& sim) {
    const auto end = Clock::now();
    const auto account = sim.takeLatencyAccount();
    transfers.device.add(end - start, account);
    bench::add_beyond_delay(times, account, transfers.per_packet_us);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
}

void facadeTransfer(benchmark::State& state, std::chrono::microseconds latency) {
    devio::EnableLogging(false);
    auto& layer = testsupport::InMemoryHidLayer::installed();
    const auto sim = bootloaderDevice();
    const auto node = layer.add_node(kPath, testsupport::InMemoryHidLayer::hidpp_properties(kPid), sim);
    Transfers transfers;
    {
        devio::CDevio facade;
        facade.config_set(devio::ConfigItem::Usb, true);
        std::shared_ptr<devio::IFeature00d0DFU> dfu;
        const auto give_up = Clock::now() + kArrivalBound;
        while (!dfu && Clock::now() < give_up) {
            for (const auto& device : facade.devices()) {
                if (device->pid() == kPid) {
                    dfu = device->feature<devio::IFeature00d0DFU>();
                }
            }
        }
        if (!dfu) {
            state.SkipWithError("the bootloader did not arrive");
            facade.shutdown();
            layer.remove_node(node);
            return;
        }
        StatusTimes times;
        dfu->manual_subscribe(&times, devio::safe_executor(devio::immediate().get_executor_impl()));
        const auto sent = image();
        sim->setLatency(latency);
        for (auto _ : state) {
            intoBootloader(*sim);
            testsupport::DfuTransferDriver driver(dfu, sent, kWaitBound);
            sim->takeLatencyAccount();
            const auto start = Clock::now();
            const auto result = driver.run();
            keep(state, transfers, start, times.take(), *sim);
            if (result.kind != testsupport::DfuTransferDriver::Result::Kind::Done ||
                sim->dfuImage() != sent) {
                state.SkipWithError("the bootloader does not hold the image sent");
                break;
            }
        }
        dfu->manual_unsubscribe(&times);
        dfu.reset();
        facade.shutdown();
    }
    layer.remove_node(node);
    if (transfers.device.runs() > 0 && !state.error_occurred()) {
        report(state, transfers);
    }
}

// The baseline: start and packets written straight to the simulator, each after the answer to the
// one before, as the driver would go on after status 1.
void directTransfer(benchmark::State& state, std::chrono::microseconds latency) {
    devio::EnableLogging(false);
    const auto sim = bootloaderDevice();
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::uint8_t> status; // mutex; the status byte of each answer
    sim->setListener({[&](const Report& answer) {
                          std::lock_guard lock(mutex);
                          status.push_back(answer.size() > kStatusAt ? answer[kStatusAt] : 0);
                          answered.notify_one();
                      },
                      [](testsupport::SimLinkEvent) {}});
    const auto index = *sim->featureIndex(0x00D0);
    const auto sent = image();
    sim->setLatency(latency);
    Transfers transfers;
    for (auto _ : state) {
        intoBootloader(*sim);
        {
            std::lock_guard lock(mutex);
            status.clear();
        }
        std::vector<Clock::time_point> times;
        sim->takeLatencyAccount();
        const auto start = Clock::now();
        bool complete = true;
        for (std::size_t packet = 0; packet < kPackets && complete; ++packet) {
            const auto function = packet == 0 ? kStart : static_cast<std::uint8_t>(packet & 3);
            sim->write(longRequest(index, function, sent.data() + packet * kBlockSize, kBlockSize));
            std::unique_lock lock(mutex);
            answered.wait(lock, [&] { return status.size() > packet; });
            times.push_back(Clock::now());
            complete = packet + 1 == kPackets || status.back() == kContinue;
        }
        keep(state, transfers, start, times, *sim);
        if (!complete || sim->dfuImage() != sent) {
            state.SkipWithError("the bootloader does not hold the image sent");
            break;
        }
        // Back into the application, as the driver's restart does.
        const std::uint8_t all = 0xFF;
        sim->write(longRequest(index, 5, &all, 1));
    }
    sim->setListener({});
    if (transfers.device.runs() > 0 && !state.error_occurred()) {
        report(state, transfers);
    }
}

void BM_FacadeTransfer1ms(benchmark::State& state) {
    facadeTransfer(state, kLatency);
}
BENCHMARK(BM_FacadeTransfer1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DirectTransfer1ms(benchmark::State& state) {
    directTransfer(state, kLatency);
}
BENCHMARK(BM_DirectTransfer1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FacadeTransferNoLatency(benchmark::State& state) {
    facadeTransfer(state, std::chrono::microseconds(0));
}
BENCHMARK(BM_FacadeTransferNoLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DirectTransferNoLatency(benchmark::State& state) {
    directTransfer(state, std::chrono::microseconds(0));
}
BENCHMARK(BM_DirectTransferNoLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
