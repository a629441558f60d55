#include "platform/runloop/RunLoop.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/syslog/SystemLog.h"

namespace run_loop_test {

using namespace std::chrono_literals;
using platform::RunLoop;

constexpr auto kBound = 10s;

// Pumps the loop until the condition holds or the bound has passed.
template <typename Condition>
bool pump_until(RunLoop& loop, Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        loop.run_once(10ms);
    }
    return true;
}

TEST(RunLoop, StopBeforeRunIsRememberedOnce) {
    RunLoop loop;
    loop.stop();
    auto finished = std::async(std::launch::async, [&] { loop.run(); });
    ASSERT_EQ(finished.wait_for(kBound), std::future_status::ready);
    // The stop was used up by that run.
    EXPECT_TRUE(loop.run_once(0ms));
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    RunLoop loop;
    std::promise<void> running;
    loop.perform([&] { running.set_value(); });
    auto finished = std::async(std::launch::async, [&] { loop.run(); });
    ASSERT_EQ(running.get_future().wait_for(kBound), std::future_status::ready);
    loop.stop();
    EXPECT_EQ(finished.wait_for(kBound), std::future_status::ready);
}

TEST(RunLoop, BlocksRunInPostingOrderOnTheLoopThread) {
    RunLoop loop;
    std::vector<int> order;
    std::atomic<bool> off_thread{false};
    std::thread::id loop_thread;
    auto finished = std::async(std::launch::async, [&] {
        loop_thread = std::this_thread::get_id();
        loop.run();
    });
    for (int i = 0; i < 200; ++i) {
        loop.perform([&, i] {
            order.push_back(i);
            off_thread = off_thread || std::this_thread::get_id() != loop_thread;
        });
    }
    loop.perform([&] { loop.stop(); });
    ASSERT_EQ(finished.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(off_thread);
}

// Throws from a block of each kind and from a timer, then stops the loop from a last block.
// Returns whether the loop went on to that last block.
bool run_throwing_callbacks(RunLoop& loop) {
    bool after = false;
    loop.perform([] { throw std::runtime_error("block failed"); });
    loop.perform([] { throw 42; });
    loop.add_timer(0ms, 0ms, [] { throw std::runtime_error("timer failed"); });
    loop.add_timer(1ms, 0ms, [&] {
        loop.perform([&] {
            after = true;
            loop.stop();
        });
    });
    auto finished = std::async(std::launch::async, [&] { loop.run(); });
    EXPECT_EQ(finished.wait_for(kBound), std::future_status::ready);
    return after;
}

const std::vector<std::string> kEscapes = {
    "RunLoop: exception escaped a performed block: block failed",
    "RunLoop: unknown exception escaped a performed block",
    "RunLoop: exception escaped a timer callback: timer failed",
};

TEST(RunLoop, EscapingExceptionGoesToTheSystemLogAndDoesNotEndTheLoop) {
    platform::SystemLogCapture capture;
    RunLoop loop;
    EXPECT_TRUE(run_throwing_callbacks(loop));
    EXPECT_EQ(capture.lines(), kEscapes);
}

TEST(RunLoop, EscapingExceptionGoesToTheOwnersReportInstead) {
    platform::SystemLogCapture capture;
    std::vector<std::string> reported; // written on the loop thread, read after it has ended
    RunLoop loop([&](const std::string& line) { reported.push_back(line); });
    EXPECT_TRUE(run_throwing_callbacks(loop));
    EXPECT_EQ(reported, kEscapes);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(RunLoop, BlocksLeftAtStopWaitForTheNextRunAndAreDroppedAtDestruction) {
    auto resource = std::make_shared<int>(0);
    int ran = 0;
    {
        RunLoop loop;
        loop.perform([&] { loop.stop(); });
        loop.perform([&] { ++ran; });
        loop.perform([&, resource] { ++ran; });
        loop.run();
        EXPECT_EQ(ran, 0);
        // The next pass takes the first of them; the stop asked for inside it leaves the last queued.
        loop.perform([&] { loop.stop(); });
        ASSERT_TRUE(loop.run_once(0ms));
        EXPECT_EQ(ran, 2);
        EXPECT_EQ(resource.use_count(), 1);
    }
    EXPECT_EQ(ran, 2);
}

TEST(RunLoop, QueuedBlockIsDroppedUnrunAtDestruction) {
    auto resource = std::make_shared<int>(0);
    bool ran = false;
    {
        RunLoop loop;
        loop.perform([&ran, resource] { ran = true; });
        EXPECT_EQ(resource.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(resource.use_count(), 1);
}

// Whatever the closed loop was handed, before or after its close, ends on the thread that handed it
// or closed the loop, unrun: nothing a block, timer or source captured lives on with the loop.
TEST(RunLoop, AClosedLoopKeepsNothingAndRunsNoMore) {
    auto resource = std::make_shared<int>(0);
    bool ran = false;
    RunLoop loop;
    const auto hand_over = [&] {
        loop.perform([&ran, resource] { ran = true; });
        loop.add_timer(0ms, 0ms, [&ran, resource] { ran = true; });
        loop.add_timer(0ms, 1ms, [&ran, resource] { ran = true; });
        loop.add_source(STDIN_FILENO, POLLIN, [&ran, resource](short) { ran = true; });
    };
    hand_over();
    ASSERT_EQ(resource.use_count(), 5);
    loop.close();
    EXPECT_TRUE(loop.closed());
    EXPECT_EQ(resource.use_count(), 1) << "what was queued ends at the close";
    hand_over();
    EXPECT_EQ(resource.use_count(), 1) << "what comes after the close is refused";
    // The stop of a closed loop is never used up.
    for (int i = 0; i < 2; ++i) {
        auto finished = std::async(std::launch::async, [&] { loop.run(); });
        ASSERT_EQ(finished.wait_for(kBound), std::future_status::ready);
        EXPECT_FALSE(loop.run_once(0ms));
    }
    EXPECT_FALSE(ran);
}

// Closed from another thread while it runs: the block in progress ends, the run ends, and what was
// queued behind it ends on the closing thread without running.
TEST(RunLoop, ClosedWhileItRunsEndsTheRunAfterTheBlockInProgress) {
    RunLoop loop;
    auto resource = std::make_shared<int>(0);
    std::promise<void> entered;
    std::promise<void> release;
    bool in_progress_ended = false;
    bool queued_ran = false;
    loop.perform([&] {
        entered.set_value();
        release.get_future().wait();
        in_progress_ended = true;
    });
    loop.perform([&queued_ran, resource] { queued_ran = true; });
    auto finished = std::async(std::launch::async, [&] { loop.run(); });
    ASSERT_EQ(entered.get_future().wait_for(kBound), std::future_status::ready);
    loop.close();
    EXPECT_EQ(resource.use_count(), 1);
    release.set_value();
    ASSERT_EQ(finished.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(in_progress_ended);
    EXPECT_FALSE(queued_ran);
}

TEST(RunLoop, OneShotTimerFiresOnceAndRepeatingTimerUntilCancelled) {
    RunLoop loop;
    int one_shot = 0;
    int repeating = 0;
    loop.add_timer(5ms, 0ms, [&] { ++one_shot; });
    const auto ticker = loop.add_timer(1ms, 1ms, [&] { ++repeating; });
    ASSERT_TRUE(pump_until(loop, [&] { return one_shot == 1 && repeating >= 3; }));
    loop.cancel_timer(ticker);
    const int ticks = repeating;
    bool sentinel = false;
    loop.add_timer(30ms, 0ms, [&] { sentinel = true; });
    ASSERT_TRUE(pump_until(loop, [&] { return sentinel; }));
    EXPECT_EQ(one_shot, 1);
    EXPECT_EQ(repeating, ticks);
}

TEST(RunLoop, TimerDoesNotFireBeforeItsDelay) {
    RunLoop loop;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fired;
    loop.add_timer(50ms, 0ms, [&] { fired = std::chrono::steady_clock::now(); });
    ASSERT_TRUE(pump_until(loop, [&] { return fired != std::chrono::steady_clock::time_point{}; }));
    EXPECT_GE(fired - start, 50ms);
}

TEST(RunLoop, TimerCancelledByAnEarlierCallbackOfTheSamePassDoesNotFire) {
    RunLoop loop;
    RunLoop::TimerId second = 0;
    int fired_second = 0;
    bool first = false;
    loop.add_timer(1ms, 0ms, [&] {
        first = true;
        loop.cancel_timer(second);
    });
    second = loop.add_timer(1ms, 0ms, [&] { ++fired_second; });
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + 5ms); // let both fall due
    loop.run_once(0ms);
    EXPECT_TRUE(first);
    EXPECT_EQ(fired_second, 0);
}

class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~Pipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int read_end() const { return m_fds[0]; }
    void put(char c) { ASSERT_EQ(write(m_fds[1], &c, 1), 1); }
    char take() {
        char c = 0;
        EXPECT_EQ(read(m_fds[0], &c, 1), 1);
        return c;
    }

private:
    int m_fds[2];
};

TEST(RunLoop, SourceIsCalledWhenReadableAndNotAfterRemoval) {
    RunLoop loop;
    Pipe pipe;
    std::vector<char> received;
    const auto source = loop.add_source(pipe.read_end(), POLLIN, [&](short revents) {
        EXPECT_TRUE(revents & POLLIN);
        received.push_back(pipe.take());
    });
    std::thread writer([&] { pipe.put('x'); });
    ASSERT_TRUE(pump_until(loop, [&] { return !received.empty(); }));
    writer.join();
    EXPECT_EQ(received, std::vector<char>{'x'});

    loop.remove_source(source);
    pipe.put('y');
    // A registered source would be ready at once, so one pass shows it is gone.
    loop.run_once(0ms);
    EXPECT_EQ(received.size(), 1u);
}

} // namespace run_loop_test
