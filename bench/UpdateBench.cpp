// A whole firmware transfer of 4,096 packets (64 KiB) through the library facade to the simulated
// bootloader on the in-memory HID stack, with logging off, timed from the start command to the final
// status event. The same transfer made straight with the simulator, which answers after the same
// latency, is the baseline of the same run.
//
// Counters: "overhead_us", the mean cost per packet beyond the latency the simulator applied (wall
// time minus its measured latency sum, per packet); "p99_us", the 99th percentile of that cost over
// the packets (and "median_us"); "packets_per_s"; "transfer_ms", the transfer's wall time. A run whose bootloader does
// not hold exactly the image sent fails.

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

// The goal, and the same 50 us on a 1 ms round trip against the baseline of the same run.
[[maybe_unused]] const bool kOverheadGoal = bench::add_goal(
    {"BM_FacadeTransfer1ms", "", bench::Measure::Value, 50, true, "overhead_us", "us"});
[[maybe_unused]] const bool kRatioGoal = bench::add_goal(
    {"BM_FacadeTransfer1ms", "BM_DirectTransfer1ms", bench::Measure::Ratio, 1.05, true, "transfer_ms", "ms"});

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

// What one transfer cost beyond the simulator's latency.
struct Transfer {
    double wall_us = 0;
    double latency_us = 0;
    std::vector<double> per_packet_us; // one packet's round trip beyond the mean latency
};

void report(benchmark::State& state, std::vector<Transfer>& transfers) {
    double overhead = 0;
    double wall = 0;
    std::vector<double> samples;
    for (auto& transfer : transfers) {
        overhead += (transfer.wall_us - transfer.latency_us) / kPackets;
        wall += transfer.wall_us;
        samples.insert(samples.end(), transfer.per_packet_us.begin(), transfer.per_packet_us.end());
    }
    const auto runs = static_cast<double>(transfers.size());
    state.counters["overhead_us"] = overhead / runs;
    state.counters["transfer_ms"] = wall / runs / 1000;
    state.counters["packets_per_s"] = kPackets / (wall / runs / 1e6);
    bench::report_percentiles(state, samples);
}

std::vector<double> perPacket(const std::vector<Clock::time_point>& times, double mean_latency_us) {
    std::vector<double> costs;
    for (std::size_t i = 1; i < times.size(); ++i) {
        costs.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count() - mean_latency_us);
    }
    return costs;
}

// Keeps one transfer's figures: `times` are the status events (or answers), the last one ending the
// transfer, and `applied` the simulator's latency sum when it began.
void keep(benchmark::State& state, std::vector<Transfer>& transfers, Clock::time_point start,
          const std::vector<Clock::time_point>& times, std::chrono::nanoseconds applied,
          const SimulatedHidppDevice& sim) {
    Transfer transfer;
    transfer.wall_us = std::chrono::duration<double, std::micro>(times.back() - start).count();
    transfer.latency_us = std::chrono::duration<double, std::micro>(sim.appliedLatency() - applied).count();
    transfer.per_packet_us = perPacket(times, transfer.latency_us / kPackets);
    state.SetIterationTime(transfer.wall_us / 1e6);
    transfers.push_back(std::move(transfer));
}

void facadeTransfer(benchmark::State& state, std::chrono::microseconds latency) {
    devio::EnableLogging(false);
    auto& layer = testsupport::InMemoryHidLayer::installed();
    const auto sim = bootloaderDevice();
    const auto node = layer.add_node(kPath, testsupport::InMemoryHidLayer::hidpp_properties(kPid), sim);
    std::vector<Transfer> transfers;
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
            const auto applied = sim->appliedLatency();
            const auto start = Clock::now();
            const auto result = driver.run();
            const auto events = times.take();
            if (result.kind != testsupport::DfuTransferDriver::Result::Kind::Done || events.empty() ||
                sim->dfuImage() != sent) {
                state.SkipWithError("the bootloader does not hold the image sent");
                break;
            }
            keep(state, transfers, start, events, applied, *sim);
        }
        dfu->manual_unsubscribe(&times);
        dfu.reset();
        facade.shutdown();
    }
    layer.remove_node(node);
    if (!transfers.empty()) {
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
    std::vector<Transfer> transfers;
    for (auto _ : state) {
        intoBootloader(*sim);
        {
            std::lock_guard lock(mutex);
            status.clear();
        }
        std::vector<Clock::time_point> times;
        const auto applied = sim->appliedLatency();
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
        if (!complete || sim->dfuImage() != sent) {
            state.SkipWithError("the bootloader does not hold the image sent");
            break;
        }
        keep(state, transfers, start, times, applied, *sim);
        // Back into the application, as the driver's restart does.
        const std::uint8_t all = 0xFF;
        sim->write(longRequest(index, 5, &all, 1));
    }
    sim->setListener({});
    if (!transfers.empty()) {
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
