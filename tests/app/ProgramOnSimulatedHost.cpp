// The program as the tests start it in a child process: the shipped run, with the simulated host's
// devices installed first, so that a road that reaches the device library finds no host device, and
// the single-instance guard in the test's folders, so that it meets no copy outside the test.
//
// A test that quits the run at one step of the device library's start names that step's HID call in
// DFU_TEST_QUIT_AT (e.g. "IOHIDManagerCopyDevices") and the signal in DFU_TEST_QUIT_SIGNAL: the first
// such call sends the signal to the process and holds its thread while the quit goes on, until the
// quit closes a HID manager or kQuitHold has passed, so that the quit lands inside that step.
// DFU_TEST_QUIT_AT_ANALYTICS does the same at the first step of the analytics library whose log
// message holds its text (e.g. "Generating batch request for group"): the thread that logs it is held
// until the quit has begun to end the analytics client, or kQuitHold has passed. A step on another
// thread than main's waits first (within kSignalTakenBound) until the program takes the signal, so that
// the quit goes on while it is held; one on main's thread sends it at once.
//
// Whatever the road, no thread of the run may outlive it: one still running when the program's main
// returns would meet the process's exit as it destroys what that thread uses. Such a run ends with
// kThreadsOutliveTheRun and names the threads on standard error. A device of the simulated host that
// something of the run still holds would end inside the exit too: that run ends with
// kDevicesOutliveTheRun (the threads' status when both) and names the devices. A run that loaded a
// GL driver (the tests start it without Qt's GL integration) ends with kGlDriverLoaded and names the
// driver.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main.h"
#include "vorlat/vorlat_logging.h"
#include "support/Eventually.h"
#include "support/GlDrivers.h"
#include "support/HeldDevices.h"
#include "support/ProcessThreads.h"
#include "support/RunGuardFolders.h"
#include "support/SimulatedHost.h"
#include "support/ToldOnce.h"

namespace {

constexpr std::chrono::milliseconds kQuitHold{500};
// A whole program under the sanitizers on a busy machine takes seconds to reach its window.
constexpr std::chrono::milliseconds kSignalTakenBound = std::chrono::minutes(2);
constexpr int kThreadsOutliveTheRun = 70;
constexpr int kGlDriverLoaded = 71;
constexpr int kDevicesOutliveTheRun = 72;

using testsupport::ToldOnce;

class QuitInsideAStep {
public:
    QuitInsideAStep(testsupport::InMemoryHidLayer& layer, const std::string& operation, int signal) {
        auto closed = m_closed;
        layer.before_next_call("IOHIDManagerClose", [closed] { closed->tell(); });
        layer.before_next_call(operation, [closed, signal] {
            ::kill(::getpid(), signal);
            closed->wait(kQuitHold);
        });
    }

private:
    std::shared_ptr<ToldOnce> m_closed = std::make_shared<ToldOnce>();
};

// The message the analytics client logs as its end begins.
constexpr const char* kAnalyticsClientEnds = "Destroying analytics client.";

// Whether the program has put a handler of its own in the signal's place.
bool signalTaken(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

class QuitInsideAnAnalyticsStep {
public:
    QuitInsideAnAnalyticsStep(std::string step, int signal) {
        auto ending = std::make_shared<ToldOnce>();
        auto fired = std::make_shared<std::atomic<bool>>(false);
        const pid_t mainThread = ::gettid();
        kestr::vorlat::vorlat_logging::set_log_observer(
            [step, signal, ending, fired, mainThread](const std::string& text) {
                if (text.find(kAnalyticsClientEnds) != std::string::npos) {
                    ending->tell();
                } else if (text.find(step) != std::string::npos && !fired->exchange(true)) {
                    if (::gettid() != mainThread) {
                        testsupport::eventually([signal] { return signalTaken(signal); }, kSignalTakenBound);
                    }
                    ::kill(::getpid(), signal);
                    ending->wait(kQuitHold);
                }
            });
    }
    ~QuitInsideAnAnalyticsStep() { kestr::vorlat::vorlat_logging::set_log_observer(nullptr); }
    QuitInsideAnAnalyticsStep(const QuitInsideAnAnalyticsStep&) = delete;
    QuitInsideAnAnalyticsStep& operator=(const QuitInsideAnAnalyticsStep&) = delete;
};

} // namespace

int main(int argc, char** argv) {
    testsupport::SimulatedHost host;
    testsupport::useTestRunGuardFolders();
    const char* step = std::getenv("DFU_TEST_QUIT_AT");
    const char* signal = std::getenv("DFU_TEST_QUIT_SIGNAL");
    std::unique_ptr<QuitInsideAStep> quit;
    if (step != nullptr && signal != nullptr) {
        quit = std::make_unique<QuitInsideAStep>(host.layer(), step, std::atoi(signal));
    }
    const char* analyticsStep = std::getenv("DFU_TEST_QUIT_AT_ANALYTICS");
    std::unique_ptr<QuitInsideAnAnalyticsStep> analyticsQuit;
    if (analyticsStep != nullptr && signal != nullptr) {
        analyticsQuit = std::make_unique<QuitInsideAnAnalyticsStep>(analyticsStep, std::atoi(signal));
    }
    const int status = app_main(argc, argv);
    std::string left;
    const bool threadsEnded = testsupport::run_left_no_thread(left);
    if (!threadsEnded) {
        std::fprintf(stderr, "threads outlive the run:%s\n", left.c_str());
    }
    const std::string held = testsupport::held_devices_report(host.layer());
    if (!held.empty()) {
        std::fprintf(stderr, "%s\n", held.c_str());
    }
    if (!threadsEnded) {
        return kThreadsOutliveTheRun;
    }
    if (!held.empty()) {
        return kDevicesOutliveTheRun;
    }
    if (const std::string report = testsupport::gl_drivers_report(); !report.empty()) {
        std::fprintf(stderr, "%s\n", report.c_str());
        return kGlDriverLoaded;
    }
    return status;
}
