#pragma once

// Small helpers shared by the asynchronous runtime's tests.

#include "devio/Source/Job.h"
#include "devio/Source/Logging/xLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devio::test {

// The bound of every wait on another thread: generous, only a hang reaches it.
inline constexpr std::chrono::seconds kWaitBound{30};

// A one-shot event between threads.
class Signal {
public:
    // Notifies under the lock, so a waiter that returns may destroy the signal at once.
    void set() {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kWaitBound, [this] { return m_set; });
    }
    bool is_set() {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// What happened to one job made by make_job: whether its work ran, on which thread, and the
// failure its body caught. Read after done has been set.
struct JobOutcome {
    bool ran = false;
    std::thread::id thread;
    std::exception_ptr error;
    Signal done;

    executor_errc error_code() const {
        if (!error) {
            return executor_errc{};
        }
        try {
            std::rethrow_exception(error);
        } catch (const executor_error& e) {
            return e.code();
        } catch (...) {
        }
        return executor_errc{};
    }
};

// A job built the way the library builds its own: the body runs the work through the invoker and
// keeps what the invoker throws.
inline job make_job(
    const std::shared_ptr<JobOutcome>& outcome, std::function<void()> work = [] {},
    std::string name = "test job") {
    auto invoker = job::invoker::create();
    return job(
        [outcome, invoker, work = std::move(work)] {
            try {
                invoker->run([&] {
                    outcome->ran = true;
                    outcome->thread = std::this_thread::get_id();
                    work();
                });
            } catch (...) {
                outcome->error = std::current_exception();
            }
            outcome->done.set();
        },
        invoker, std::move(name));
}

// Collects the device library's trace lines written while it lives (its log goes to standard
// output; levels 0 and 1 are printed).
class TraceCapture {
public:
    TraceCapture() {
        EnableLogging(true);
        SetTraceOutput(XLOG_OUTPUT_STDOUT);
        testing::internal::CaptureStdout();
    }
    ~TraceCapture() {
        if (!m_taken) {
            testing::internal::GetCapturedStdout();
        }
        EnableLogging(false);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Ends the capture and returns what was written.
    std::string text() {
        m_taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

} // namespace devio::test
