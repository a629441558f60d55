/*
 * Checks thekogans Timer. A started timer fires its callback once, on a thread named after the
 * timer. The callback may stop and restart its own timer. A timer stopped before it expires never
 * fires. Counter records expiries under its mutex, and the test waits on its condition variable.
 */
#include "platform/utilkit/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace timer_test {

using namespace std::chrono_literals;
using thekogans::util::Timer;

// Counts expiries; optionally restarts its timer from inside the callback.
class Counter : public Timer::Callback {
public:
    void Alarm(Timer& timer) override {
        char name[16] = {};
        // Linux thread names hold at most 15 characters plus the terminating null, so 16 bytes is
        // enough.
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::lock_guard guard(lock);
        thread_name = name;
        ++fired;
        if (restarts > 0) {
            --restarts;
            // The timer is re-armed from inside its own callback. With restarts at 2, the callback
            // runs 3 times in all.
            timer.Stop();
            timer.Start(0ms);
        }
        changed.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock guard(lock);
        // The wait is bounded, so a timer that never fires fails the test instead of hanging it.
        return changed.wait_for(guard, 10s, [&] { return fired >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    int fired = 0;
    int restarts = 0;
    std::string thread_name;
};

TEST(Timer, FiresOnceOnANamedThreadAndMayRestartFromItsCallback) {
    Counter counter;
    counter.restarts = 2;
    Timer timer(counter, "vorlat_client_event_submission_timer");
    timer.Start(1ms);
    ASSERT_TRUE(counter.wait_for(3));
    // Only the first 15 characters of the long timer name survive as the thread's name.
    EXPECT_EQ(counter.thread_name, "vorlat_client_e");
    // Once the last expiry leaves no restart, the timer is no longer running, because each start
    // fires once.
    EXPECT_FALSE(timer.IsRunning());
}

TEST(Timer, StoppedTimerDoesNotFire) {
    Counter counter;
    {
        Timer timer(counter, "stopped");
        timer.Start(50ms);
        EXPECT_TRUE(timer.IsRunning());
        timer.Stop();
        EXPECT_FALSE(timer.IsRunning());
        Timer witness(counter, "witness");
        // The witness expires well after the stopped timer would have. After it has fired, a count
        // of 1 shows the stopped timer added nothing.
        witness.Start(150ms);
        ASSERT_TRUE(counter.wait_for(1));
    }
    EXPECT_EQ(counter.fired, 1);
}

} // namespace timer_test
