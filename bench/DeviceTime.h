#pragma once

// The simulated device's own time in a run, against which the program's time is held: the sum of the
// delays its latency setting asked for, not the time its read thread took to deliver them. How late
// that thread woke beyond each delay is reported beside it, so that a late simulator shows and cannot
// make the program's share look smaller.
//
// Counters: "device_ms", the delays summed; "over_device", the run's wall time over them;
// "late_mean_us" and "late_max_us", the simulator's lateness per delayed report.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/SimulatedHidppDevice.h"

namespace bench {

class DeviceTime {
public:
    // Adds one run: its wall time and the simulator's account taken right after it.
    void add(std::chrono::nanoseconds wall, const testsupport::SimLatencyAccount& account) {
        m_wall += wall;
        m_delayed += account.delayed;
        m_nominal += account.nominal;
        m_late += account.late;
        m_latest = std::max(m_latest, account.latest);
        ++m_runs;
    }

    std::size_t runs() const { return m_runs; }
    std::size_t delayed() const { return m_delayed; }
    double wall_us() const { return micros(m_wall); }
    double device_us() const { return micros(m_nominal); }

    void report(benchmark::State& state) const {
        if (m_runs == 0 || m_delayed == 0) {
            return; // no device time: nothing to hold the run against
        }
        const auto runs = static_cast<double>(m_runs);
        state.counters["device_ms"] = device_us() / runs / kMicrosPerMilli;
        state.counters["over_device"] = wall_us() / device_us();
        state.counters["late_mean_us"] = micros(m_late) / static_cast<double>(m_delayed);
        state.counters["late_max_us"] = micros(m_latest);
    }

private:
    static constexpr double kMicrosPerMilli = 1000;
    static double micros(std::chrono::nanoseconds span) {
        return std::chrono::duration<double, std::micro>(span).count();
    }

    std::chrono::nanoseconds m_wall{0};
    std::chrono::nanoseconds m_nominal{0};
    std::chrono::nanoseconds m_late{0};
    std::chrono::nanoseconds m_latest{0};
    std::size_t m_delayed = 0;
    std::size_t m_runs = 0;
};

// Appends to `out` each interval between consecutive `times` beyond the device's mean delay per
// delayed report in `account`: one exchange's cost beyond the device.
inline void add_beyond_delay(const std::vector<std::chrono::steady_clock::time_point>& times,
                             const testsupport::SimLatencyAccount& account, std::vector<double>& out) {
    const double delay_us = account.delayed == 0
                                ? 0
                                : std::chrono::duration<double, std::micro>(account.nominal).count() /
                                      static_cast<double>(account.delayed);
    for (std::size_t i = 1; i < times.size(); ++i) {
        out.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count() - delay_us);
    }
}

} // namespace bench
