/*
 * Keeps the process-wide device clock: a replaceable shared pointer behind one mutex, which falls
 * back to a single steady-clock instance while it is null. Both device_clock and set_device_clock
 * read it under that mutex, so each caller sees either the old clock or the new one. The steady
 * clock takes its time from std::chrono::steady_clock, its timed waits from the condition variable
 * itself, and its timers from ITimer::create.
 */
#include "devio/Source/DeviceClock.h"

#include <atomic>
#include <utility>

namespace devio {

namespace device_clock_detail {

// The platform's clock with the library's own timers.
class SteadyDeviceClock : public IDeviceClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                    const std::function<bool()>& ready, const char* /*what*/) override {
        return cv.wait_until(lock, deadline, ready);
    }
    std::shared_ptr<ITimer> make_timer(int id) override { return ITimer::create(id); }
};

std::mutex g_clock_mutex;
std::shared_ptr<IDeviceClock> g_clock; // guarded by g_clock_mutex; null means the steady clock

std::shared_ptr<IDeviceClock> steady_clock_instance() {
    static const auto instance = std::make_shared<SteadyDeviceClock>();
    return instance;
}

} // namespace device_clock_detail

std::shared_ptr<IDeviceClock> device_clock() {
    std::lock_guard lock(device_clock_detail::g_clock_mutex);
    return device_clock_detail::g_clock ? device_clock_detail::g_clock
                                        : device_clock_detail::steady_clock_instance();
}

std::shared_ptr<IDeviceClock> set_device_clock(std::shared_ptr<IDeviceClock> clock) {
    std::lock_guard lock(device_clock_detail::g_clock_mutex);
    auto previous = device_clock_detail::g_clock ? device_clock_detail::g_clock
                                                 : device_clock_detail::steady_clock_instance();
    device_clock_detail::g_clock = std::move(clock);
    // The platform gets the stored value as it is, so a null restore reaches it as null rather
    // than as the steady instance.
    platform::set_clock(device_clock_detail::g_clock);
    return previous;
}

} // namespace devio
