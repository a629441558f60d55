// Cost of the trace log's calls. The device library's instance runs buffered in memory mode
// (output 8), the application's instance writes straight to its file; a plain snprintf of the same
// line is the yardstick.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/logging/xLog.h"
#include "bench/BenchGoals.h"
#include "devio/Source/Logging/xLog.h"

namespace {

constexpr const char* kTag = "Device";
constexpr const char* kFunction = "void devio::Device::open()";
constexpr const char* kFormat = "pid=0x%04x index=%d name=%s";
constexpr unsigned kPid = 0xc52b;
constexpr int kIndex = 3;
constexpr const char* kName = "Keyboard K870";
constexpr benchmark::IterationCount kBufferedCalls = 5000;

// A disabled trace costs under 2 ns; a buffered one at most 3 times the bare formatting.
[[maybe_unused]] const bool kGuardGoal =
    bench::add_goal({"DisabledTraceGuard", "", bench::Measure::Value, 2, false});
[[maybe_unused]] const bool kBufferedGoal =
    bench::add_goal({"BufferedTraceMemoryMode", "SnprintfBaseline", bench::Measure::Ratio, 3, true});

// The benchmarks run in a private home folder: settings and log files never touch the real one.
class PrivateHome {
public:
    PrivateHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/xlog-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_root = pattern;
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        std::filesystem::create_directories(m_root / "config");
        std::ofstream(m_root / "config/com.kestrane.xlog.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>com.kestrane.devio.loggingOutput</key><integer>8</integer>"
               "<key>com.kestrane.dfu.loggingOutput</key><integer>4</integer>"
               "</dict></plist>";
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

PrivateHome g_home;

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

void SnprintfBaseline(benchmark::State& state) {
    char line[1024];
    for (auto _ : state) {
        int length = std::snprintf(line, sizeof line, kFormat, kPid, kIndex, kName);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(SnprintfBaseline);

void BufferedTraceMemoryMode(benchmark::State& state) {
    if (!devio::GetLoggingEnabled()) {
        devio::EnableLogging(true);
        devio::xTrace2a(kTag, 2, kFunction, "start"); // reads the settings (output 8), starts the writer
        // The writer thread takes its first look 100 ms after it starts; until then nothing
        // replaces a full buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::int64_t refused = 0;
    for (auto _ : state) {
        refused += !devio::xTrace2a(kTag, 2, kFunction, kFormat, kPid, kIndex, kName);
    }
    state.counters["refused"] = static_cast<double>(refused);
    if (refused != 0) {
        state.SkipWithError("the log buffer refused calls: run void");
    }
}
// A number of calls the buffer holds while its writer is idle: past it, calls are refused and the run is void.
BENCHMARK(BufferedTraceMemoryMode)->Iterations(kBufferedCalls);

void UnbufferedFileTrace(benchmark::State& state) {
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    for (auto _ : state) {
        dfu::xTrace2a(kTag, 2, kFunction, kFormat, kPid, kIndex, kName);
    }
}
BENCHMARK(UnbufferedFileTrace);

} // namespace
