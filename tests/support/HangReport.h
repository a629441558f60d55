#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

// A case that hangs is ended by CTest's time-out, which tells nothing of where it waited. Armed for
// the whole run of a test program, this prints the stack of every thread of the process to the error
// stream once `after` has passed, and ends the process with kHungExit.
class HangReport {
public:
    static constexpr int kHungExit = 124;
    // Below CTest's time-out of 600 s, so that the report is written before the process is killed.
    static constexpr std::chrono::seconds kDefaultAfter{480};

    explicit HangReport(std::chrono::seconds after = kDefaultAfter);
    ~HangReport();
    HangReport(const HangReport&) = delete;
    HangReport& operator=(const HangReport&) = delete;

private:
    void watch(std::chrono::seconds after);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;     // m_mutex
    bool m_watching = false; // m_mutex
    std::thread m_thread;
};

} // namespace testsupport
