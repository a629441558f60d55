// The cost the device object adds to one request, with logging off, against a simulated device that
// answers at once from its read thread. Each iteration makes one request through the Device and one
// exchange made straight with a second simulator of the same kind (the caller writes and waits on a
// condition variable for the answer), in turn, so that both meet the same moment of the machine: a
// busy moment slows both, and a slow program cannot hide behind a slow baseline of another run.
//
// Counters (microseconds): "device_median_us" and "device_p99_us" per request through the Device,
// "direct_median_us" and "direct_p99_us" per direct exchange, "added_median_us" the difference of the
// two medians. The run fails unless every request reached the simulator: an answer from anywhere
// else (a cache) would cost nothing.

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/LatencySamples.h"
#include "bench/Reply.h"
#include "devio/Source/Device.h"
#include "devio/Source/Logging/xLog.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<devio::Byte> kRequest{0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x5A};

// What the engine adds at the median: under 50 us, 5 % of a 1 ms USB round trip.
[[maybe_unused]] const bool kEngineCostGoal =
    bench::add_goal({"BM_DeviceRequest", "", bench::Measure::Value, 50, false, "added_median_us", "us"});

// The caller's side of an exchange made straight with a simulator.
class DirectExchange {
public:
    DirectExchange() {
        m_sim.setListener(
            {[this](const testsupport::Report&) { m_answered.set(); }, [](testsupport::SimLinkEvent) {}});
        m_sim.open();
    }
    void operator()() {
        m_sim.write(kRequest);
        m_answered.wait_and_reset();
    }

private:
    testsupport::SimulatedHidppDevice m_sim;
    bench::Reply m_answered;
};

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_DeviceRequest(benchmark::State& state) {
    devio::EnableLogging(false);
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    auto hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
    auto device = devio::Device::CreateDevice(manager, hardware, manager->config());
    device->initDevice(manager);
    device->set_feature_protocol(devio::FeatureProtocol::Hpp20);
    DirectExchange direct;
    auto request = [&] {
        auto answer = device->send(kRequest, devio::Cached::No, {}, devio::IIDevice::MatchFunction(), 0,
                                   devio::RequestOptions::None);
        if (devio::get_and_catch(std::move(answer)).empty()) {
            state.SkipWithError("request failed");
        }
    };
    for (int i = 0; i < bench::kWarmUpExchanges; ++i) {
        request();
        direct();
    }
    const auto seen = sim->requestCount();
    std::vector<double> through_device;
    std::vector<double> straight;
    for (auto _ : state) {
        auto start = Clock::now();
        request();
        through_device.push_back(micros_since(start));
        start = Clock::now();
        direct();
        straight.push_back(micros_since(start));
    }
    if (sim->requestCount() - seen != through_device.size()) {
        state.SkipWithError("not every request reached the simulated device");
    }
    device.reset();
    if (state.error_occurred() || through_device.empty()) {
        return;
    }
    bench::report_percentiles(state, through_device, "device_");
    bench::report_percentiles(state, straight, "direct_");
    state.counters["added_median_us"] =
        state.counters["device_median_us"].value - state.counters["direct_median_us"].value;
}
BENCHMARK(BM_DeviceRequest)->UseRealTime()->Iterations(5000);

} // namespace
