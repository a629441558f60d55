#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Where the process takes its time from: the steady clock and timed waits on it. Tests put a clock
// of their own in place so that time-outs of seconds are reached without waiting for them.
class IClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~IClock() = default;
    virtual time_point now() = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until `ready` holds or `deadline` passes;
    // answers `ready()`. `what` names the wait ("command", "back-off") for a clock that treats them
    // differently.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            time_point deadline, const std::function<bool()>& ready, const char* what) = 0;
};

// The process's clock: the steady clock unless a test replaced it.
std::shared_ptr<IClock> clock();
// Replaces the process's clock (null restores the steady clock) and answers the previous one.
std::shared_ptr<IClock> set_clock(std::shared_ptr<IClock> clock);

// Pauses the calling thread for `duration` on the process's clock.
void sleep_for(std::chrono::milliseconds duration, const char* what);

} // namespace platform
