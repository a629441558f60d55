// The window's start-up and idle memory against a bare Qt window's. Each run starts the program as a
// child, in the benchmark's temporary home, and times it from the start to its first painted window
// (reported by the first-paint probe on a pipe). A second later, the idle window's peak resident
// memory (VmHWM) is read, and the program is asked to end (SIGTERM). Offscreen and under a virtual X
// server of the benchmark's own; each program runs once unmeasured first, so that every measured run
// starts as a returning user's does, from warm caches and existing settings.

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchGoals.h"
#include "bench/RepeatedRuns.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kUpdater = "updater_on_simulated_host";
constexpr const char* kBare = "bare_qt_window";
constexpr int kRuns = 7;
constexpr int kReportDescriptor = 3;  // where the probe writes its time
constexpr auto kFirstPageBound = 30s; // a start-up that takes longer has failed
constexpr auto kIdleSettle = 1s;      // the window after its first page, before its memory is read
constexpr auto kEndBound = 10s;       // then SIGKILL
constexpr double kKilobytesPerMegabyte = 1024;
constexpr const char* kScreen = "1280x1024x24";

// Start-up at most twice the bare window's; peak memory at most one and a half times.
[[maybe_unused]] const bool kGoals[] = {
    bench::add_goal({"UpdaterOffscreen", "BareWindowOffscreen", bench::Measure::Ratio, 2, true}),
    bench::add_goal(
        {"UpdaterOffscreen", "BareWindowOffscreen", bench::Measure::Ratio, 1.5, true, "peak_MB", "MB"}),
    bench::add_goal({"UpdaterXvfb", "BareWindowXvfb", bench::Measure::Ratio, 2, true}),
    bench::add_goal({"UpdaterXvfb", "BareWindowXvfb", bench::Measure::Ratio, 1.5, true, "peak_MB", "MB"}),
};

long long monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::filesystem::path beside_me(const char* program) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / program;
}

// The environment handed on, with QT_QPA_PLATFORM and DISPLAY set or removed.
class ChildEnvironment {
public:
    ChildEnvironment(const std::string& platform, const std::string& display) {
        for (char** each = environ; *each; ++each) {
            const std::string_view entry(*each);
            if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("DISPLAY=") &&
                !entry.starts_with("WAYLAND_DISPLAY=")) {
                m_entries.emplace_back(entry);
            }
        }
        m_entries.push_back("QT_QPA_PLATFORM=" + platform);
        if (!display.empty()) {
            m_entries.push_back("DISPLAY=" + display);
        }
        for (auto& entry : m_entries) {
            m_pointers.push_back(entry.data());
        }
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// A child process, ended (SIGTERM, then SIGKILL) and reaped when the object goes.
class Child {
public:
    Child(const std::filesystem::path& program, char** environment, int reportWrite, int reportAs) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, reportWrite, reportAs);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string name = program.filename();
        char* arguments[] = {name.data(), nullptr};
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environment) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kEndBound;
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    // The peak resident memory so far, in kB.
    std::optional<long> peak_kb() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                return std::atol(line.c_str() + 6);
            }
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
};

class Pipe {
public:
    Pipe() {
        if (::pipe2(m_ends, O_CLOEXEC) != 0) {
            m_ends[0] = m_ends[1] = -1;
        }
    }
    ~Pipe() {
        close_write();
        if (m_ends[0] >= 0) {
            ::close(m_ends[0]);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return m_ends[0]; }
    int write_end() const { return m_ends[1]; }
    void close_write() {
        if (m_ends[1] >= 0) {
            ::close(m_ends[1]);
            m_ends[1] = -1;
        }
    }
    // A line, within the bound; empty when none came.
    std::string read_line(std::chrono::milliseconds bound) const {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        char c = 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{m_ends[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
                ::read(m_ends[0], &c, 1) != 1) {
                return {};
            }
            if (c == '\n') {
                return text;
            }
            text += c;
        }
    }

private:
    int m_ends[2];
};

// A virtual X server for the benchmark's runs, on the first free display; ended with the program.
class VirtualDisplay {
public:
    static const std::string& name() {
        static VirtualDisplay server;
        return server.m_name;
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    VirtualDisplay() {
        Pipe ready;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ready.write_end(), kReportDescriptor);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = "Xvfb";
        std::string displayfd = "-displayfd";
        std::string fd = std::to_string(kReportDescriptor);
        std::string screenOption = "-screen";
        std::string screen = "0";
        std::string size = kScreen;
        std::string nolisten = "-nolisten";
        std::string tcp = "tcp";
        char* arguments[] = {program.data(),      displayfd.data(), fd.data(),
                             screenOption.data(), screen.data(),    size.data(),
                             nolisten.data(),     tcp.data(),       nullptr};
        if (::posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, arguments, environ) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ready.close_write();
        const std::string number = ready.read_line(kFirstPageBound);
        if (!number.empty()) {
            m_name = ":" + number;
        }
    }

    pid_t m_pid = -1;
    std::string m_name;
};

struct Figures {
    double startup_ms = 0;
    double peak_mb = 0;
};

std::optional<Figures> start_once(const char* program, const std::string& platform,
                                  const std::string& display) {
    ChildEnvironment environment(platform, display);
    Pipe report;
    const long long started = monotonic_ns();
    Child child(beside_me(program), environment.get(), report.write_end(), kReportDescriptor);
    report.close_write();
    if (child.pid() <= 0) {
        return std::nullopt;
    }
    const std::string painted = report.read_line(kFirstPageBound);
    if (painted.empty()) {
        return std::nullopt;
    }
    Figures figures;
    figures.startup_ms = static_cast<double>(std::atoll(painted.c_str()) - started) / 1e6;
    std::this_thread::sleep_for(kIdleSettle);
    const auto peak = child.peak_kb();
    if (!peak) {
        return std::nullopt;
    }
    figures.peak_mb = static_cast<double>(*peak) / kKilobytesPerMegabyte;
    return figures;
}

void measure(benchmark::State& state, const char* program, const std::string& platform, bool xvfb) {
    const std::string display = xvfb ? VirtualDisplay::name() : std::string();
    if (xvfb && display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    static bool warmedUp[2][2] = {};
    bool& warm = warmedUp[program == kUpdater][xvfb];
    if (!warm) {
        warm = start_once(program, platform, display).has_value();
    }
    double peak = 0;
    for (auto _ : state) {
        const auto figures = start_once(program, platform, display);
        if (!figures) {
            state.SkipWithError("the program showed no window");
            return;
        }
        state.SetIterationTime(figures->startup_ms / 1e3);
        peak = figures->peak_mb;
    }
    state.counters["peak_MB"] = peak;
}

void apply(benchmark::internal::Benchmark* b) {
    bench::repeated(b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond), kRuns);
}

void BareWindowOffscreen(benchmark::State& state) {
    measure(state, kBare, "offscreen", false);
}
BENCHMARK(BareWindowOffscreen)->Apply(apply);

void UpdaterOffscreen(benchmark::State& state) {
    measure(state, kUpdater, "offscreen", false);
}
BENCHMARK(UpdaterOffscreen)->Apply(apply);

void BareWindowXvfb(benchmark::State& state) {
    measure(state, kBare, "xcb", true);
}
BENCHMARK(BareWindowXvfb)->Apply(apply);

void UpdaterXvfb(benchmark::State& state) {
    measure(state, kUpdater, "xcb", true);
}
BENCHMARK(UpdaterXvfb)->Apply(apply);

} // namespace
