#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "devio/Source/Timer.h"
#include "platform/clock/Clock.h"

namespace devio {

// Where a Device takes its time from: the process's clock (now and timed waits, platform/clock),
// and its timers. Tests put a clock of their own in place so that time-outs of seconds or hours are
// reached without waiting.
class IDeviceClock : public platform::IClock {
public:
    virtual std::shared_ptr<ITimer> make_timer(int id) = 0;
};

// The process's clock: the steady clock unless a test replaced it.
std::shared_ptr<IDeviceClock> device_clock();
// Replaces the process's clock (null restores the steady clock) and answers the previous one; the
// platform's clock (platform::clock) follows, so every timed wait of the process moves with it.
// Devices keep the clock they were made with.
std::shared_ptr<IDeviceClock> set_device_clock(std::shared_ptr<IDeviceClock> clock);

} // namespace devio
