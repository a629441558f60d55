#include "devio/Source/Timer.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

#include "devio/Source/Logging/xLog.h"

namespace devio {

// What the countdown thread touches after it has produced its event. It lives as long as either the
// timer or the thread needs it, so a timer released during its own event does not pull it away.
struct Timer::Countdown {
    std::mutex wait_lock;
    std::condition_variable wake;
    bool canceled = false; // guarded by wait_lock
    std::atomic<bool> active{false};
};

namespace {

// The countdown a thread runs, if it is a countdown thread.
thread_local const void* tl_countdown = nullptr;

constexpr const char* kTag = "Untagged";
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

} // namespace

std::shared_ptr<ITimer> ITimer::create(int id) {
    return std::make_shared<Timer>(id);
}

Timer::Timer(int id) : m_countdown(std::make_shared<Countdown>()), m_id(id) {}

Timer::~Timer() {
    if (refused_on_countdown_thread()) {
        // Released from its own event: the thread cannot wait for itself. It only touches the
        // shared countdown from here on.
        m_thread.detach();
        return;
    }
    _stop();
}

void Timer::start(int ms) {
    if (refused_on_countdown_thread()) {
        return;
    }
    std::lock_guard lock(m_control_lock);
    _start(ms);
}

void Timer::start_if_inactive(int ms) {
    if (refused_on_countdown_thread()) {
        return;
    }
    std::lock_guard lock(m_control_lock);
    if (!m_countdown->active) {
        _start(ms);
    }
}

void Timer::stop() {
    if (refused_on_countdown_thread()) {
        return;
    }
    std::lock_guard lock(m_control_lock);
    _stop();
}

bool Timer::active() const {
    return m_countdown->active;
}

// On its own countdown thread a timer would wait for the lock it holds and for itself.
bool Timer::refused_on_countdown_thread() const {
    const bool on_countdown_thread = tl_countdown == m_countdown.get();
    return DEVIO_XASSERT(!on_countdown_thread);
}

void Timer::_start(int ms) {
    _stop();
    set_canceled(false);
    m_thread = std::thread(&Timer::timer_thread_proc, this, m_countdown, ms);
}

void Timer::_stop() {
    if (!m_thread.joinable()) {
        return;
    }
    set_canceled(true);
    m_countdown->wake.notify_all();
    m_thread.join();
}

void Timer::set_canceled(bool canceled) {
    std::lock_guard lock(m_countdown->wait_lock);
    m_countdown->canceled = canceled;
}

// The timer is used only to produce the event; the cancellation that would end its life waits on the
// wait lock, which this thread holds until the event jobs have been posted.
void Timer::timer_thread_proc(Timer* timer, std::shared_ptr<Countdown> countdown, int ms) {
    tl_countdown = countdown.get();
    countdown->active = true;
    std::unique_lock lock(countdown->wait_lock);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(std::int64_t{ms} * kNanosecondsPerMillisecond);
    while (!countdown->canceled) {
        if (countdown->wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    countdown->active = false;
    if (countdown->canceled) {
        return;
    }
    // An inline subscriber may release the timer during the event: nothing of it is read after.
    const int id = timer->m_id;
    // An inline subscriber or a subscriber's executor may throw here: it must not end the process.
    try {
        timer->produce(std::bind(&IITimer::TimerEvent::onTimerEvent, std::placeholders::_1, id),
                       "Timer::TimerEvent::onTimerEvent");
    } catch (const std::exception& e) {
        DEVIO_TRACE(kTag, 0, "exception escaped timer %d's event: %s", id, e.what());
    } catch (...) {
        DEVIO_TRACE(kTag, 0, "unknown exception escaped timer %d's event", id);
    }
}

} // namespace devio
