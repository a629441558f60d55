#pragma once

// A benchmark repeated a number of times, so that one busy moment of the machine does not decide
// its figure: the goals read the median of the repetitions, and the smallest and largest figures
// are shown beside it.

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

inline benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* benchmark, int runs) {
    return benchmark->Repetitions(runs)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace bench
