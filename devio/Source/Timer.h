#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "devio/Source/Producer.h"

namespace devio {

class IITimer {
public:
    class TimerEvent {
    public:
        virtual void onTimerEvent(int /*id*/) {}
        virtual ~TimerEvent() = default;
    };

    virtual ~IITimer() = default;
    // Restarts only when no countdown is running; a running one keeps its deadline.
    virtual void start_if_inactive(int ms) = 0;
    // Cancels any countdown and begins a new one of ms milliseconds (zero or less: fires at once).
    virtual void start(int ms) = 0;
    // Cancels the countdown and waits for its thread: a cancelled countdown produces nothing.
    virtual void stop() = 0;
};

// A one-shot timer: ms after a start, it announces its id once to every TimerEvent subscriber.
//
// The countdowns run on one worker thread per timer, made at the first start and kept until the
// timer ends; a start re-arms it, a stop disarms it. The worker posts the event while holding the
// timer's wait lock. A subscriber whose handler starts, stops or releases the same timer must therefore not take
// the event on the inline executor: such calls on the countdown thread are refused and reported as
// assertion failures. Subscribe through a job queue or a run-loop executor instead.
class ITimer : public IITimer, public Producer<IITimer::TimerEvent> {
public:
    static std::shared_ptr<ITimer> create(int id);
};

class Timer : public ITimer, public std::enable_shared_from_this<Timer> {
public:
    explicit Timer(int id);
    // Cancels a running countdown without an event.
    ~Timer() override;

    void start_if_inactive(int ms) override;
    void start(int ms) override;
    void stop() override;

    // Whether a countdown is waiting for its deadline.
    bool active() const;

private:
    struct Countdown;

    void _start(int ms);
    void _stop();
    bool refused_on_countdown_thread() const;
    static void timer_thread_proc(Timer* timer, std::shared_ptr<Countdown> countdown);

    std::thread m_thread; // guarded by m_control_lock; the worker, once a countdown was started
    // Shared with the countdown thread, which holds no reference to the timer itself.
    const std::shared_ptr<Countdown> m_countdown;
    std::mutex m_control_lock; // serialises start, start_if_inactive and stop
    const int m_id;
};

} // namespace devio
