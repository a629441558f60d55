#include "devio/Source/Timer.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/JobQueue.h"
#include "support/Eventually.h"
#include "support/NamingExecutor.h"
#include "tests/devio/Source/RuntimeTestSupport.h"

namespace timer_test {

using namespace std::chrono_literals;
using testsupport::NamingExecutor;

constexpr auto kBound = 10s;
constexpr int kSentinelId = 99;
// A countdown that a busy machine cannot let run out between two calls of one thread, and a
// sentinel that comes after it: an event of the countdown would come before the sentinel's.
constexpr int kLongCountdownMs = 1000;
constexpr int kAfterLongCountdownMs = 1500;

// Receives timer events on one one-thread queue, in the order they were posted.
class Events : public devio::Subscriber<devio::IITimer::TimerEvent>,
               public std::enable_shared_from_this<Events> {
public:
    void onTimerEvent(int id) override {
        std::lock_guard lock(m_mutex);
        m_ids.push_back(id);
        m_changed.notify_all();
    }
    void listen_to(const std::shared_ptr<devio::ITimer>& timer, devio::job_queue& queue) {
        subscribe(timer, queue.weakref(shared_from_this()));
    }
    bool wait_for(int id, long times = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound,
                                  [&] { return std::count(m_ids.begin(), m_ids.end(), id) >= times; });
    }
    std::vector<int> ids() {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_ids;
};

class TimerTest : public testing::Test {
protected:
    // Proves that nothing more is on its way: a longer timer posting to the same queue fires, and
    // whatever a cancelled countdown could have posted would have come before it.
    std::vector<int> ids_after_sentinel(int ms = 200) {
        auto sentinel = devio::ITimer::create(kSentinelId);
        events->listen_to(sentinel, queue);
        sentinel->start(ms);
        EXPECT_TRUE(events->wait_for(kSentinelId));
        return events->ids();
    }

    devio::job_queue queue{"timer events", devio::job_queue_type::nonblocking, 1};
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST_F(TimerTest, FiresOnceWithItsIdAfterTheDelay) {
    auto timer = devio::ITimer::create(7);
    events->listen_to(timer, queue);
    const auto start = std::chrono::steady_clock::now();
    timer->start(50);
    ASSERT_TRUE(events->wait_for(7));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(ids_after_sentinel(), (std::vector<int>{7, kSentinelId}));
}

TEST_F(TimerTest, EventIsPostedAsANamedJob) {
    auto naming = std::make_shared<NamingExecutor>();
    auto timer = devio::ITimer::create(10);
    events->subscribe(timer, devio::safe_executor(naming));
    timer->start(1);
    ASSERT_TRUE(events->wait_for(10));
    EXPECT_EQ(naming->names(), std::vector<std::string>{"Timer::TimerEvent::onTimerEvent"});
}

// The first countdown is long enough that a busy machine cannot let it run out between the two
// starts; had the restart left it running, it would come before the sentinel.
TEST_F(TimerTest, RestartGivesExactlyOneEvent) {
    auto timer = devio::ITimer::create(1);
    events->listen_to(timer, queue);
    timer->start(kLongCountdownMs);
    timer->start(100);
    ASSERT_TRUE(events->wait_for(1));
    EXPECT_EQ(ids_after_sentinel(kAfterLongCountdownMs), (std::vector<int>{1, kSentinelId}));
}

// The kernel's view of this process's threads: which exist, and how often one went to sleep.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

std::string status_field(const std::string& tid, const std::string& field) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return line.substr(field.size() + 1);
        }
    }
    return {};
}

long sleeps(const std::string& tid) {
    return std::stol(status_field(tid, "voluntary_ctxt_switches"));
}

// The countdown thread sleeps towards the deadline it saw last. A restart, with or without a stop
// between, must still fire once at the new deadline, whether sooner or later than the one slept for.
TEST_F(TimerTest, ARestartMovesTheDeadlineTheCountdownSleepsFor) {
    using Clock = std::chrono::steady_clock;
    constexpr int kFarMs = 5000; // far beyond a sooner deadline even on a busy machine, within kBound
    struct Case {
        const char* name;
        int first_ms;
        bool stop_between;
        int then_ms;
    };
    const Case cases[] = {
        {"later", 500, false, 1500},
        {"later after a stop", 500, true, 1500},
        {"sooner", kFarMs, false, 50},
        {"sooner after a stop", kFarMs, true, 50},
    };
    ids_after_sentinel(0); // the event queue's thread is running before the countdown threads are told apart
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        auto timer = devio::ITimer::create(id);
        events->listen_to(timer, queue);
        const auto before = thread_ids();
        timer->start(0);
        ASSERT_TRUE(events->wait_for(id));
        std::vector<std::string> started;
        for (const auto& tid : thread_ids()) {
            if (before.count(tid) == 0) {
                started.push_back(tid);
            }
        }
        ASSERT_EQ(started.size(), 1u); // the countdown thread
        const auto& worker = started.front();
        ASSERT_TRUE(testsupport::eventually(
            [&] { return status_field(worker, "State").find('S') != std::string::npos; }));
        const long idle = sleeps(worker);
        timer->start(c.first_ms);
        // Its next sleep is the one towards the first deadline.
        ASSERT_TRUE(testsupport::eventually([&] { return sleeps(worker) > idle; }));
        if (c.stop_between) {
            timer->stop();
        }
        const auto restarted = Clock::now();
        timer->start(c.then_ms);
        ASSERT_TRUE(events->wait_for(id, 2));
        const auto waited = Clock::now() - restarted;
        EXPECT_GE(waited, std::chrono::milliseconds(c.then_ms));
        EXPECT_LT(waited, std::chrono::milliseconds(kFarMs));
    }
}

TEST_F(TimerTest, StartIfInactiveKeepsTheRunningDeadline) {
    auto timer = devio::ITimer::create(2);
    events->listen_to(timer, queue);
    auto& concrete = dynamic_cast<devio::Timer&>(*timer);
    timer->start(kLongCountdownMs); // still running when it is seen running, even on a busy machine
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    while (!concrete.active() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(concrete.active());
    // Restarting with this would push the event far beyond the bound.
    timer->start_if_inactive(60'000);
    EXPECT_TRUE(events->wait_for(2));
}

TEST_F(TimerTest, StartIfInactiveStartsAnIdleTimer) {
    auto timer = devio::ITimer::create(3);
    events->listen_to(timer, queue);
    timer->start_if_inactive(10);
    ASSERT_TRUE(events->wait_for(3));
    timer->start_if_inactive(10); // fired, so idle again
    ASSERT_TRUE(events->wait_for(3));
    EXPECT_EQ(ids_after_sentinel(), (std::vector<int>{3, 3, kSentinelId}));
}

TEST_F(TimerTest, StopCancelsAndALaterStartWorks) {
    auto timer = devio::ITimer::create(4);
    events->listen_to(timer, queue);
    timer->stop(); // nothing to stop yet
    timer->start(kLongCountdownMs);
    timer->stop();
    EXPECT_EQ(ids_after_sentinel(kAfterLongCountdownMs), std::vector<int>{kSentinelId});
    timer->start(10);
    EXPECT_TRUE(events->wait_for(4));
}

TEST_F(TimerTest, DestroyingACountingTimerCancelsIt) {
    auto timer = devio::ITimer::create(5);
    events->listen_to(timer, queue);
    timer->start(kLongCountdownMs);
    timer.reset();
    EXPECT_EQ(ids_after_sentinel(kAfterLongCountdownMs), std::vector<int>{kSentinelId});
}

TEST_F(TimerTest, ZeroAndNegativeDurationsFireAtOnce) {
    for (const int ms : {0, -5}) {
        SCOPED_TRACE(ms);
        const int id = 60 - ms;
        auto timer = devio::ITimer::create(id);
        events->listen_to(timer, queue);
        timer->start(ms);
        EXPECT_TRUE(events->wait_for(id));
    }
}

TEST_F(TimerTest, EachSubscriberGetsItsOwnEvent) {
    auto timer = devio::ITimer::create(8);
    auto other = std::make_shared<Events>();
    events->listen_to(timer, queue);
    other->listen_to(timer, queue);
    timer->start(10);
    EXPECT_TRUE(events->wait_for(8));
    EXPECT_TRUE(other->wait_for(8));
}

// A handler on the inline executor runs on the countdown thread while it holds the wait lock: its
// calls on the same timer are refused instead of deadlocking, and releasing the last reference there
// does not pull the countdown's state away.
class InlineHandler : public devio::Subscriber<devio::IITimer::TimerEvent> {
public:
    void onTimerEvent(int) override {
        timer->start(10);
        timer->stop();
        others_released.wait();
        timer.reset();
        fired.set_value();
    }
    std::shared_ptr<devio::ITimer> timer;
    std::shared_future<void> others_released;
    std::promise<void> fired;
};

TEST_F(TimerTest, CallsFromItsOwnInlineSubscriberAreRefused) {
    auto handler = std::make_shared<InlineHandler>();
    std::promise<void> release;
    handler->others_released = release.get_future().share();
    auto timer = devio::ITimer::create(9);
    handler->timer = timer;
    events->listen_to(timer, queue);
    handler->subscribe(timer, devio::safe_executor(devio::immediate().get_executor_impl()));
    auto fired = handler->fired.get_future();
    timer->start(1);
    timer.reset(); // the handler now holds the last reference
    release.set_value();
    ASSERT_EQ(fired.wait_for(kBound), std::future_status::ready);
    // The refused restart gives no second event.
    EXPECT_EQ(ids_after_sentinel(), (std::vector<int>{9, kSentinelId}));
}

// Throws from its event handler, or from the executor it handed over, counting each event it sees.
class ThrowingSubscriber : public devio::Subscriber<devio::IITimer::TimerEvent>, public devio::IExecutor {
public:
    explicit ThrowingSubscriber(bool fromExecutor) : m_fromExecutor(fromExecutor) {}

    void onTimerEvent(int) override {
        hit();
        throw std::runtime_error("handler failure");
    }
    void run_job(devio::job j) override {
        if (!m_fromExecutor) {
            j.execute();
            return;
        }
        hit();
        throw 42; // not even a std::exception
    }
    bool wait_for_hits(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_hits >= count; });
    }

private:
    void hit() {
        std::lock_guard lock(m_mutex);
        ++m_hits;
        m_changed.notify_all();
    }

    const bool m_fromExecutor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_hits = 0;
};

TEST(TimerFailures, AThrowingInlineSubscriberOrExecutorIsTracedAndTheTimerGoesOn) {
    for (const bool fromExecutor : {false, true}) {
        SCOPED_TRACE(fromExecutor ? "executor throws" : "handler throws");
        devio::test::TraceCapture capture;
        auto subscriber = std::make_shared<ThrowingSubscriber>(fromExecutor);
        auto timer = devio::ITimer::create(11);
        subscriber->subscribe(timer, devio::safe_executor(std::shared_ptr<devio::IExecutor>(subscriber)));
        timer->start(0);
        ASSERT_TRUE(subscriber->wait_for_hits(1));
        timer->stop(); // joins the countdown that met the exception
        timer->start(0);
        ASSERT_TRUE(subscriber->wait_for_hits(2));
        timer->stop();
        const auto text = capture.text();
        EXPECT_NE(text.find(fromExecutor ? "unknown exception escaped timer 11's event"
                                         : "exception escaped timer 11's event: handler failure"),
                  std::string::npos)
            << text;
    }
}

} // namespace timer_test
