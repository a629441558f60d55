// The program as the tests start it in a child process: the shipped run, with the simulated host's
// devices installed first, so that a road that reaches the device library finds no host device, and
// the single-instance guard in the test's folders, so that it meets no copy outside the test.
//
// A test that quits the run at one step of the device library's start names that step's HID call in
// DFU_TEST_QUIT_AT (e.g. "IOHIDManagerCopyDevices") and the signal in DFU_TEST_QUIT_SIGNAL: the first
// such call sends the signal to the process and holds its thread while the quit goes on, until the
// quit closes a HID manager or kQuitHold has passed, so that the quit lands inside that step.
//
// Whatever the road, no thread of the run may outlive it: one still running when the program's main
// returns would meet the process's exit as it destroys what that thread uses. Such a run ends with
// kThreadsOutliveTheRun and names the threads on standard error.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "app/main.h"
#include "support/ProcessThreads.h"
#include "support/RunGuardFolders.h"
#include "support/SimulatedHost.h"

namespace {

constexpr std::chrono::milliseconds kQuitHold{500};
constexpr int kThreadsOutliveTheRun = 70;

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
    struct Event {
        std::mutex mutex;
        std::condition_variable changed;
        bool told = false; // guarded by mutex

        void tell() {
            std::lock_guard lock(mutex);
            told = true;
            changed.notify_all();
        }
        void wait(std::chrono::milliseconds bound) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, bound, [this] { return told; });
        }
    };
    std::shared_ptr<Event> m_closed = std::make_shared<Event>();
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
    const int status = app_main(argc, argv);
    std::string left;
    if (!testsupport::run_left_no_thread(left)) {
        std::fprintf(stderr, "threads outlive the run:%s\n", left.c_str());
        return kThreadsOutliveTheRun;
    }
    return status;
}
