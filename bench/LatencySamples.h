#pragma once

// One exchange timed per iteration after a warm-up, reported as the median and 99th percentile in
// microseconds (the counters "median_us" and "p99_us").

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

inline constexpr int kWarmUpExchanges = 200;

// `prefix` names the samples when a benchmark reports more than one kind ("device_median_us").
inline void report_percentiles(benchmark::State& state, std::vector<double>& micros,
                               const std::string& prefix = "") {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters[prefix + "median_us"] = micros[micros.size() / 2];
    state.counters[prefix + "p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

template <typename Exchange>
void measure_exchanges(benchmark::State& state, Exchange exchange) {
    for (int i = 0; i < kWarmUpExchanges; ++i) {
        exchange();
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        exchange();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    report_percentiles(state, micros);
}

} // namespace bench
