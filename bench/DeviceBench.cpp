// The cost the device object adds to one request, with logging off: sequential requests to a
// simulated device that answers at once from its read thread, against the caller writing to the same
// simulator and waiting on a condition variable for the answer. Median and 99th percentile per
// request are reported as counters (microseconds).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/LatencySamples.h"
#include "devio/Source/Device.h"
#include "devio/Source/Logging/xLog.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace {

const std::vector<devio::Byte> kRequest{0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x5A};

// What the engine adds at the median: under 50 us, 5 % of a 1 ms USB round trip.
[[maybe_unused]] const bool kEngineCostGoal =
    bench::add_goal({"BM_DeviceRequest", "BM_DirectSimulatorExchange", bench::Measure::Difference, 50, false,
                     "median_us", "us"});

void BM_DeviceRequest(benchmark::State& state) {
    devio::EnableLogging(false);
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    auto hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
    auto device = devio::Device::CreateDevice(manager, hardware, manager->config());
    device->initDevice(manager);
    device->set_feature_protocol(devio::FeatureProtocol::Hpp20);
    bench::measure_exchanges(state, [&] {
        auto answer = device->send(kRequest, devio::Cached::No, {}, devio::IIDevice::MatchFunction(), 0,
                                   devio::RequestOptions::None);
        if (devio::get_and_catch(std::move(answer)).empty()) {
            state.SkipWithError("request failed");
        }
    });
    device.reset();
}
BENCHMARK(BM_DeviceRequest)->UseRealTime()->Iterations(5000);

void BM_DirectSimulatorExchange(benchmark::State& state) {
    devio::EnableLogging(false);
    testsupport::SimulatedHidppDevice sim;
    std::mutex mutex;
    std::condition_variable answered;
    bool ready = false;
    sim.setListener({[&](const testsupport::Report&) {
                         std::lock_guard lock(mutex);
                         ready = true;
                         answered.notify_one();
                     },
                     [](testsupport::SimLinkEvent) {}});
    sim.open();
    bench::measure_exchanges(state, [&] {
        sim.write(kRequest);
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return ready; });
        ready = false;
    });
}
BENCHMARK(BM_DirectSimulatorExchange)->UseRealTime()->Iterations(5000);

} // namespace
