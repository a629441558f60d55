// The discovery of a device's 32 features, the way the device library learns them (Device::
// features_async): the protocol decision, the firmware information, the feature count and each
// feature by its index, against a simulated device that answers each request after 1 ms. A fresh
// Device each time, so that no response cache answers in the device's place.
//
// The fewest requests this can take: the protocol decision (1); a ping and the lookup of the firmware
// information feature (2: the ping the decision asks for is the one the lookup asks for); its entity
// count and the active entity's information (2, entity 0 running here); a ping and the lookup of the
// feature set (2); its count (1); then a ping and a lookup by index for every feature not known yet
// (2 each: all but the Root, the feature set and the firmware information). Every lookup, by id or by
// index, is to be sent after a ping of its own.
//
// Counters: "requests", the requests the simulated device took per discovery; "minimum", the fewest
// above; "over_minimum", their ratio; "pings"; "discovery_ms", the wall time; "over_device" and the
// other figures of bench/DeviceTime.h. A discovery that does not find every feature fails.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/DeviceTime.h"
#include "devio/Source/Device.h"
#include "devio/Source/Logging/xLog.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFeatures = 32;              // the Root included
constexpr std::size_t kKnownBeforeEnumeration = 3; // the Root, the feature set, the firmware information
constexpr std::size_t kFirstRequests = 1 + 2 + 2 + 2 + 1;
constexpr std::size_t kRequestsPerLookup = 2;
constexpr std::size_t kMinimumRequests =
    kFirstRequests + kRequestsPerLookup * (kFeatures - kKnownBeforeEnumeration);
constexpr std::uint16_t kFirstOtherId = 0x7000; // ids the library knows no class for: plain features
constexpr std::chrono::microseconds kLatency{1000};
constexpr std::uint8_t kRootIndex = 0;
constexpr std::uint8_t kPingFunction = 1;
constexpr std::size_t kPingDataAt = 6; // zero in the protocol decision, a random byte in a ping

[[maybe_unused]] const bool kRequestGoal =
    bench::add_goal({"BM_Discovery32Features1ms", "", bench::Measure::Value, 1.0, true, "over_minimum", "x"});
[[maybe_unused]] const bool kDeviceTimeGoal =
    bench::add_goal({"BM_Discovery32Features1ms", "", bench::Measure::Value, 1.1, true, "over_device", "x"});

std::shared_ptr<testsupport::SimulatedHidppDevice> device32() {
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    testsupport::SimFirmware firmware;
    firmware.entities = {{.type = 0, .prefix = "MPM", .version = 0x0102, .build = 3, .active = true},
                         {.type = 1, .prefix = "BOT", .version = 0x0101, .build = 1, .active = false}};
    sim->setFirmware(firmware);
    std::uint16_t id = kFirstOtherId;
    while (sim->addFeature(id++) + 1u < kFeatures) {
    }
    sim->setLatency(kLatency);
    return sim;
}

bool isPing(const testsupport::Report& request) {
    return request.size() > kPingDataAt && request[2] == kRootIndex && request[3] >> 4 == kPingFunction &&
           request[kPingDataAt] != 0;
}

void BM_Discovery32Features1ms(benchmark::State& state) {
    devio::EnableLogging(false);
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    const auto sim = device32();
    bench::DeviceTime device_time;
    std::size_t requests = 0;
    std::size_t pings = 0;
    for (auto _ : state) {
        auto hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        auto device = devio::Device::CreateDevice(manager, hardware, manager->config());
        device->initDevice(manager);
        const auto before = sim->requests().size();
        sim->takeLatencyAccount();
        const auto start = Clock::now();
        const auto found = devio::get_and_catch(device->features_async());
        const auto end = Clock::now();
        const auto account = sim->takeLatencyAccount();
        device.reset();
        if (found.size() != kFeatures) {
            state.SkipWithError("the discovery did not find every feature");
            return;
        }
        const auto all = sim->requests();
        requests += all.size() - before;
        for (auto it = all.begin() + static_cast<std::ptrdiff_t>(before); it != all.end(); ++it) {
            pings += isPing(*it) ? 1 : 0;
        }
        device_time.add(end - start, account);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const auto runs = static_cast<double>(device_time.runs());
    state.counters["requests"] = static_cast<double>(requests) / runs;
    state.counters["minimum"] = static_cast<double>(kMinimumRequests);
    state.counters["over_minimum"] =
        static_cast<double>(requests) / runs / static_cast<double>(kMinimumRequests);
    state.counters["pings"] = static_cast<double>(pings) / runs;
    state.counters["discovery_ms"] = device_time.wall_us() / runs / 1000;
    device_time.report(state);
}
BENCHMARK(BM_Discovery32Features1ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
