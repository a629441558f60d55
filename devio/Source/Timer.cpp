#include "devio/Source/Timer.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

#include "devio/Source/Logging/xLog.h"
#include "platform/utilkit/ThreadStart.h"

namespace devio {

// What the worker touches after it has produced its event. It lives as long as either the timer
// or the worker needs it, so a timer released during its own event does not pull it away.
struct Timer::Countdown {
    std::mutex wait_lock;
    std::condition_variable wake;
    // Written under wait_lock; read without it by active().
    std::atomic<bool> armed{false};
    // Guarded by wait_lock.
    std::chrono::steady_clock::time_point deadline;
    // When the sleeping worker wakes by itself; the latest time while it waits for a start. A start
    // with a later deadline, and a stop, leave it asleep: it finds the change when it wakes.
    std::chrono::steady_clock::time_point wakes_at = std::chrono::steady_clock::time_point::max();
    bool ended = false; // the timer is gone: the worker returns
};

namespace timer_detail {

// The countdown a thread runs, if it is a countdown thread.
thread_local const void* tl_countdown = nullptr;

constexpr const char* kTag = "Untagged";
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

} // namespace timer_detail

std::shared_ptr<ITimer> ITimer::create(int id) {
    return std::make_shared<Timer>(id);
}

Timer::Timer(int id) : m_countdown(std::make_shared<Countdown>()), m_id(id) {}

Timer::~Timer() {
    if (refused_on_countdown_thread()) {
        // Released from its own event, on the worker, which holds the wait lock while it produces
        // it: the worker cannot wait for itself; it returns once the event is out.
        m_countdown->ended = true;
        m_countdown->armed = false;
        m_thread.detach();
        return;
    }
    {
        std::lock_guard lock(m_countdown->wait_lock);
        m_countdown->ended = true;
        m_countdown->armed = false;
    }
    m_countdown->wake.notify_all();
    platform::join_in_destructor(m_thread, "A device timer's thread");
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
    if (!m_countdown->armed) {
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
    return m_countdown->armed;
}

// On its own countdown thread a timer would wait for the lock it holds and for itself.
bool Timer::refused_on_countdown_thread() const {
    const bool on_countdown_thread = timer_detail::tl_countdown == m_countdown.get();
    return DEVIO_XASSERT(!on_countdown_thread);
}

// Each accepted packet of an update re-arms its watchdog: the worker is woken only when it would
// otherwise sleep past the new deadline.
void Timer::_start(int ms) {
    bool sooner = false;
    {
        std::lock_guard lock(m_countdown->wait_lock);
        m_countdown->deadline =
            std::chrono::steady_clock::now() +
            std::chrono::nanoseconds(std::int64_t{ms} * timer_detail::kNanosecondsPerMillisecond);
        m_countdown->armed = true;
        sooner = m_countdown->deadline < m_countdown->wakes_at;
    }
    if (sooner) {
        m_countdown->wake.notify_all();
    }
    if (!m_thread.joinable()) {
        m_thread = std::thread(&Timer::timer_thread_proc, this, m_countdown);
    }
}

// Taking the wait lock waits for an event being produced: once it is disarmed, nothing more comes of
// the countdown. The worker sleeps on and finds it disarmed when it wakes.
void Timer::_stop() {
    std::lock_guard lock(m_countdown->wait_lock);
    m_countdown->armed = false;
}

// The timer is used only to produce the event; its destruction waits on the wait lock, which this
// thread holds until the event jobs have been posted.
void Timer::timer_thread_proc(Timer* timer, std::shared_ptr<Countdown> countdown) {
    timer_detail::tl_countdown = countdown.get();
    std::unique_lock lock(countdown->wait_lock);
    for (;;) {
        if (countdown->ended) {
            return;
        }
        if (!countdown->armed) {
            countdown->wakes_at = std::chrono::steady_clock::time_point::max();
            countdown->wake.wait(lock);
            continue; // started, ended or woken spuriously
        }
        if (std::chrono::steady_clock::now() < countdown->deadline) {
            countdown->wakes_at = countdown->deadline;
            countdown->wake.wait_until(lock, countdown->wakes_at);
            continue; // the deadline, a sooner one, the end, or a deadline moved on meanwhile
        }
        countdown->armed = false;
        // An inline subscriber may release the timer during the event: nothing of it is read after.
        const int id = timer->m_id;
        // An inline subscriber or a subscriber's executor may throw here: it must not end the process.
        try {
            timer->produce(std::bind(&IITimer::TimerEvent::onTimerEvent, std::placeholders::_1, id),
                           "Timer::TimerEvent::onTimerEvent");
        } catch (const std::exception& e) {
            DEVIO_TRACE(timer_detail::kTag, 0, "exception escaped timer %d's event: %s", id, e.what());
        } catch (...) {
            DEVIO_TRACE(timer_detail::kTag, 0, "unknown exception escaped timer %d's event", id);
        }
    }
}

} // namespace devio
