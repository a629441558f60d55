/*
 * Implements the one-shot Timer over a replaceable Driver that waits for the deadline. Start bumps
 * a generation counter and arms the driver with a closure that carries it. Stop bumps the counter
 * again and disarms. Expire runs the callback only while the generation still matches, so a late
 * expiry from an earlier Start is dropped. The default driver keeps one thread per timer, started
 * on the first arm, which sleeps on a condition variable.
 */
#include "platform/utilkit/Timer.h"
#include "platform/utilkit/ThreadStart.h"

#include <pthread.h>

#include <condition_variable>
#include <thread>

namespace thekogans::util {

namespace timer_detail {

// Linux thread names hold 16 bytes including the terminator, and pthread_setname_np fails on
// longer names.
constexpr std::size_t kThreadNameBytes = 15;

// One thread per timer, waiting for the armed deadline. Its state is shared with the thread, so a
// timer ended from its own callback lets the thread finish on its own.
class ThreadDriver : public Timer::Driver {
public:
    explicit ThreadDriver(std::string name) : state(std::make_shared<State>()), name(std::move(name)) {}

    // When this runs on the timer's own thread, join_in_destructor detaches that thread. The
    // thread's own copy of state keeps the shared fields alive until it sees ending and leaves.
    ~ThreadDriver() override {
        {
            std::lock_guard guard(state->lock);
            state->ending = true;
            state->fire = nullptr;
        }
        state->wake.notify_all();
        platform::join_in_destructor(worker, "A timer's thread");
    }

    void arm(std::chrono::milliseconds delay, std::function<void()> fire) override {
        {
            std::lock_guard guard(state->lock);
            state->deadline = std::chrono::steady_clock::now() + delay;
            state->fire = std::move(fire);
            state->armed = true;
        }
        state->wake.notify_all();
        if (!worker.joinable()) {
            worker = std::thread([state = state, name = name] { run(state, name); });
        }
    }

    void disarm() override {
        std::lock_guard guard(state->lock);
        state->armed = false;
        state->fire = nullptr;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> fire;
        bool armed = false;
        bool ending = false;
    };

    static void run(const std::shared_ptr<State>& state, const std::string& name) {
        pthread_setname_np(pthread_self(), name.substr(0, kThreadNameBytes).c_str());
        std::unique_lock guard(state->lock);
        while (!state->ending) {
            if (!state->armed) {
                state->wake.wait(guard);
                continue;
            }
            // Woken before the deadline, by a re-arm or spuriously, the loop reads the deadline
            // again. Armed for 100 ms and re-armed at 50 ms for 200 ms, it waits on to the new
            // deadline.
            if (state->wake.wait_until(guard, state->deadline) != std::cv_status::timeout &&
                std::chrono::steady_clock::now() < state->deadline) {
                continue;
            }
            // A disarm or destruction during the wait wins over an expiry that had come due.
            if (!state->armed || state->ending) {
                continue;
            }
            state->armed = false;
            auto fire = std::move(state->fire);
            state->fire = nullptr;
            // The callback runs unlocked, so it can reach arm or disarm through Start or Stop
            // without deadlocking.
            guard.unlock();
            if (fire) {
                fire();
            }
            guard.lock();
        }
    }

    std::shared_ptr<State> state;
    std::string name;
    std::thread worker;
};

std::mutex g_makerLock;
Timer::DriverMaker g_maker; // guarded by g_makerLock

std::unique_ptr<Timer::Driver> make_driver(const std::string& name) {
    {
        std::lock_guard guard(g_makerLock);
        if (g_maker) {
            return g_maker(name);
        }
    }
    return std::make_unique<ThreadDriver>(name);
}

} // namespace timer_detail

void Timer::SetDriverMaker(DriverMaker maker) {
    std::lock_guard guard(timer_detail::g_makerLock);
    timer_detail::g_maker = std::move(maker);
}

Timer::Timer(Callback& callback, const std::string& name)
    : callback(callback), name(name), driver(timer_detail::make_driver(name)) {}

Timer::~Timer() {
    Stop();
    // Members end in reverse order, so lock would end before driver. Ending the driver first joins
    // its thread while lock and callback still exist.
    driver.reset();
}

void Timer::Start(std::chrono::milliseconds delay) {
    std::lock_guard guard(lock);
    running = true;
    const unsigned long long armed = ++generation;
    driver->arm(delay < std::chrono::milliseconds::zero() ? std::chrono::milliseconds::zero() : delay,
                [this, armed] { Expire(armed); });
}

void Timer::Stop() {
    std::lock_guard guard(lock);
    running = false;
    ++generation;
    driver->disarm();
}

bool Timer::IsRunning() const {
    std::lock_guard guard(lock);
    return running;
}

void Timer::Expire(unsigned long long armed) {
    {
        std::lock_guard guard(lock);
        // A first Start gives generation 1 and a second Start gives 2, so the first one's expiry
        // calls Expire(1) and returns.
        if (armed != generation || !running) {
            return;
        }
        running = false;
    }
    callback.Alarm(*this);
}

} // namespace thekogans::util
