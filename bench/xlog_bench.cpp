// Cost of the trace log's calls. The device library's instance runs buffered in memory mode
// (output 8), the application's instance writes straight to its file; a plain snprintf of the same
// line is the yardstick.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/logging/xLog.h"
#include "bench/BenchGoals.h"
#include "bench/RepeatedRuns.h"
#include "devio/Source/Logging/xLog.h"
#include "platform/folders/UserFolders.h"

namespace {

constexpr const char* kTag = "Device";
constexpr const char* kFunction = "void devio::Device::open()";
constexpr const char* kFormat = "pid=0x%04x index=%d name=%s";
constexpr unsigned kPid = 0xc52b;
constexpr int kIndex = 3;
constexpr const char* kName = "Keyboard K870";
constexpr benchmark::IterationCount kBufferedCalls = 5000;
// Calls timed together, alternately bare and buffered.
constexpr int kBlock = 100;
constexpr std::size_t kLineSize = 1024;

// Each timed benchmark runs this many times; the goals take the median.
constexpr int kRuns = 15;

// A disabled trace costs under 2 ns; a buffered one at most 2 times the bare formatting.
[[maybe_unused]] const bool kGuardGoal =
    bench::add_goal({"DisabledTraceGuard", "", bench::Measure::Value, 2, false});
[[maybe_unused]] const bool kBufferedGoal = bench::add_goal(
    {"BufferedTraceMemoryMode", "", bench::Measure::Value, 2, true, "per_snprintf", "x snprintf"});

// The settings of both instances, in the preferences file of the temporary home the benchmark
// program runs in: the device library's log buffered in memory, the application's log in its file.
void write_trace_settings() {
    static const bool written = [] {
        const std::filesystem::path folder = platform::user_folder(platform::UserFolder::Preferences);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "com.kestrane.xlog.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>com.kestrane.devio.loggingOutput</key><integer>8</integer>"
               "<key>com.kestrane.dfu.loggingOutput</key><integer>4</integer>"
               "</dict></plist>";
        return true;
    }();
    (void)written;
}

void DisabledTraceGuard(benchmark::State& state) {
    devio::EnableLogging(false);
    for (auto _ : state) {
        benchmark::ClobberMemory(); // the switch is read again on every pass, as at a real call site
        bool on = devio::GetLoggingEnabled();
        benchmark::DoNotOptimize(on);
        if (on) {
            devio::xTrace2a(kTag, 2, kFunction, kFormat, kPid, kIndex, kName);
        }
    }
}
BENCHMARK(DisabledTraceGuard);

// The bare formatting of the line, the yardstick of the buffered call.
int format_bare(char (&line)[kLineSize]) {
    return std::snprintf(line, sizeof line, kFormat, kPid, kIndex, kName);
}

double nanoseconds_between(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// The buffered call and the bare snprintf of the same line, timed in alternating blocks so that both
// meet the machine in the same state; the time shown is the buffered call's, per call. Counters: each one's
// time per call, and their ratio, which the goal reads.
void BufferedTraceMemoryMode(benchmark::State& state) {
    if (!devio::GetLoggingEnabled()) {
        write_trace_settings();
        devio::EnableLogging(true);
        devio::xTrace2a(kTag, 2, kFunction, "start"); // reads the settings (output 8), starts the writer
        // The writer thread takes its first look 100 ms after it starts; until then nothing
        // replaces a full buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    char line[kLineSize];
    std::int64_t refused = 0;
    double bareNs = 0;
    double tracedNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBlock; ++i) {
            int length = format_bare(line);
            benchmark::DoNotOptimize(length);
            benchmark::DoNotOptimize(line);
        }
        const auto formatted = std::chrono::steady_clock::now();
        for (int i = 0; i < kBlock; ++i) {
            refused += !devio::xTrace2a(kTag, 2, kFunction, kFormat, kPid, kIndex, kName);
        }
        const auto traced = std::chrono::steady_clock::now();
        bareNs += nanoseconds_between(start, formatted);
        tracedNs += nanoseconds_between(formatted, traced);
        state.SetIterationTime(nanoseconds_between(formatted, traced) / 1e9 / kBlock);
    }
    const double calls = static_cast<double>(state.iterations()) * kBlock;
    state.counters["snprintf_ns"] = bareNs / calls;
    state.counters["trace_ns"] = tracedNs / calls;
    state.counters["per_snprintf"] = bareNs > 0 ? tracedNs / bareNs : 0;
    state.counters["refused"] = static_cast<double>(refused);
    if (refused != 0) {
        state.SkipWithError("the log buffer refused calls: run void");
    }
}
// A number of calls the buffer holds while its writer is idle: past it, calls are refused and the run
// is void. Once a buffer is nearly full the calls replace it, as memory mode does.
BENCHMARK(BufferedTraceMemoryMode)
    ->Iterations(kBufferedCalls / kBlock)
    ->UseManualTime()
    ->Apply([](benchmark::internal::Benchmark* b) { bench::repeated(b, kRuns); });

void UnbufferedFileTrace(benchmark::State& state) {
    write_trace_settings();
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    for (auto _ : state) {
        dfu::xTrace2a(kTag, 2, kFunction, kFormat, kPid, kIndex, kName);
    }
}
BENCHMARK(UnbufferedFileTrace);

} // namespace
