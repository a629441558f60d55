#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "devio/Source/Timer.h"

namespace devio {

// Where a Device takes its time from: the steady clock, its timed waits and its timers. Tests put a
// clock of their own in place so that time-outs of seconds or hours are reached without waiting.
class IDeviceClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~IDeviceClock() = default;
    virtual time_point now() = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until `ready` holds or `deadline` passes;
    // answers `ready()`.
    // `what` names the wait ("command", "back-off") for a clock that treats them differently.
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            time_point deadline, const std::function<bool()>& ready, const char* what) = 0;
    virtual std::shared_ptr<ITimer> make_timer(int id) = 0;
};

// The process's clock: the steady clock unless a test replaced it.
std::shared_ptr<IDeviceClock> device_clock();
// Replaces the process's clock (null restores the steady clock) and answers the previous one. Devices
// keep the clock they were made with.
std::shared_ptr<IDeviceClock> set_device_clock(std::shared_ptr<IDeviceClock> clock);

} // namespace devio
