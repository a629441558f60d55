/*
 * Tests the JobQueue's life cycle (not activated, activated, started) and how enqueue, flush, stop
 * and deactivate act in each state, its limits, crash records, statistics and thread names. Most
 * tests are TEST_Ps and run once per executor backend, Pool and Async. Jobs block on a Gate until
 * the test opens it, and a Counter lets the test wait, with a bound, until jobs have run. refusal
 * turns a ConcurrentException into its message, so a test can compare the exact wording. The
 * fixture routes the library's log to a sink that drops it, for each test only.
 */
#include "kestr/concurrent/JobQueue.h"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>

#include "kestr/concurrent/Logger.h"
#include "support/Pattern.h"

namespace job_queue_test {

using kestr::concurrent::ConcurrentException;
using kestr::concurrent::CrashInfo;
using kestr::concurrent::JobQueue;
using namespace std::chrono_literals;

// Upper bound on any wait for something that must happen: a wait that hits it fails the test
// instead of hanging it.
constexpr auto kBound = 10s;
// How long a test watches for something that must not happen.
constexpr auto kQuietPeriod = 100ms;

// A one-way gate: jobs wait on it until the test opens it.
class Gate {
public:
    // The flag is set under the mutex before notifying, so a waiter that checks the predicate
    // cannot miss the opening; nothing ever closes the gate again.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns false if kBound passes with the gate still closed; jobs ignore the result, so a test
    // that fails before opening still ends within the bound.
    bool wait() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts events and lets the test wait for a number of them.
class Counter {
public:
    void add() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    // True once at least `count` events were added; given kQuietPeriod as the bound, it checks
    // that something does not happen within that time, and the test expects false.
    bool waitFor(int count, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Any other exception type passes through and fails the test; an uncaught ConcurrentException
// never escapes, so a missing throw shows as "(no exception)".
template <typename Call>
std::string refusal(Call call) {
    try {
        call();
    } catch (const ConcurrentException& error) {
        return error.what();
    }
    return "(no exception)";
}

// Keeps the library's stderr lines out of the test output.
struct QuietLogger : kestr::concurrent::impl::LoggerSink {
    void onMessage(const std::string&) override {}
};

// SetUp installs the dropping sink and TearDown passes nullptr, so it covers only this fixture's
// tests; the fixture's shared_ptr keeps the sink alive while installed.
class JobQueueTest : public testing::TestWithParam<JobQueue::ExecutorBackend> {
protected:
    void SetUp() override { kestr::concurrent::impl::Logger::setSink(quiet); }
    void TearDown() override { kestr::concurrent::impl::Logger::setSink(nullptr); }
    std::shared_ptr<QuietLogger> quiet = std::make_shared<QuietLogger>();
};

// Gives each instance the suffix "Pool" or "Async" in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, JobQueueTest, testing::Values(JobQueue::Pool, JobQueue::Async),
                         [](const auto& info) { return info.param == JobQueue::Pool ? "Pool" : "Async"; });

// enqueue on a queue that is not activated returns false, while enqueueOrThrow throws; deactivate
// followed by activate brings back a usable queue.
TEST_P(JobQueueTest, CallsInTheWrongStateAreRefused) {
    JobQueue queue(JobQueue::NotActivated, GetParam());
    EXPECT_FALSE(queue.enqueue([](bool) {}, "x"));
    EXPECT_EQ(refusal([&] { queue.enqueueOrThrow([](bool) {}, "x"); }),
              "Not allowed to `enqueue()` on a JobQueue that is not activated.");
    EXPECT_EQ(refusal([&] { queue.start(); }), "Not allowed to 'start()' a JobQueue that is not activated.");
    EXPECT_EQ(refusal([&] { queue.stop(); }), "Not allowed to 'stop()' a JobQueue that is not activated.");
    EXPECT_EQ(refusal([&] { queue.flush(); }), "Not allowed to 'flush()' a JobQueue that is not activated.");
    queue.activate();
    EXPECT_EQ(refusal([&] { queue.activate(); }),
              "Not allowed to `activate()` a JobQueue that is already activated.");
    EXPECT_EQ(refusal([&] { queue.stop(); }), "Not allowed to 'stop()' a JobQueue that is not started.");
    queue.start();
    EXPECT_EQ(refusal([&] { queue.start(); }),
              "Not allowed to 'start()' a JobQueue that is already started.");
    queue.stop();
    queue.deactivate();
    queue.activate();
    EXPECT_TRUE(queue.enqueue([](bool) {}, "x")) << "a queue can be activated again";
    EXPECT_EQ(refusal([] { JobQueue::thisQueue(); }),
              "Not allowed to retrieve `thisQueue()` outside of a job.");
}

// Stopping right after construction keeps the three jobs queued; deactivate runs each one before
// returning, with cancelled true, and counts it both as started and as cancelled.
TEST_P(JobQueueTest, DeactivatingRunsQueuedJobsOnceAsCancelled) {
    JobQueue queue(JobQueue::Started, GetParam());
    queue.stop();
    std::vector<bool> runs;
    std::mutex mutex;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.enqueue(
            [&](bool cancelled) {
                std::lock_guard lock(mutex);
                runs.push_back(cancelled);
            },
            "job"));
    }
    queue.deactivate();
    EXPECT_EQ(runs, std::vector<bool>(3, true));
    auto statistics = queue.snapStatistics();
    EXPECT_EQ(statistics.cancelledTotal, 3u);
    EXPECT_EQ(statistics.startedTotal, 3u);
    EXPECT_EQ(statistics.queuedJobs, 0u);
}

// flush runs the queued jobs, not cancelled, before returning, but leaves the queue unstarted: a
// job enqueued afterwards waits until start.
TEST_P(JobQueueTest, FlushRunsQueuedJobsWithoutStartingTheQueue) {
    JobQueue queue(JobQueue::Activated, GetParam());
    Counter ran;
    queue.enqueue(
        [&](bool cancelled) {
            EXPECT_FALSE(cancelled);
            ran.add();
        },
        "a");
    queue.enqueue([&](bool) { ran.add(); }, "b");
    queue.flush();
    EXPECT_EQ(ran.count(), 2);
    queue.enqueue([&](bool) { ran.add(); }, "c");
    EXPECT_FALSE(ran.waitFor(3, kQuietPeriod)) << "still not started";
    queue.start();
    EXPECT_TRUE(ran.waitFor(3));
}

// While the first job holds the only slot, the second must not begin within kQuietPeriod; opening
// the gate then lets it run.
TEST_P(JobQueueTest, ConcurrencyLimitOfOneNeverOverlapsJobs) {
    JobQueue queue(JobQueue::Activated, GetParam());
    queue.setLimit(JobQueue::MaxConcurrentJobs, 1);
    queue.start();
    Gate release;
    Counter first, second;
    // Comma operator: counts first, then blocks on the gate.
    queue.enqueue([&](bool) { first.add(), release.wait(); }, "first");
    queue.enqueue([&](bool) { second.add(); }, "second");
    ASSERT_TRUE(first.waitFor(1));
    EXPECT_FALSE(second.waitFor(1, kQuietPeriod)) << "the second job overlapped the first";
    release.open();
    EXPECT_TRUE(second.waitFor(1));
}

// One job throws a std::runtime_error and one throws an int; after the flush both count as crashed
// and both leave a crash record.
TEST_P(JobQueueTest, JobThatThrowsReachesTheHandlerOnDeactivation) {
    JobQueue queue(JobQueue::Started, GetParam());
    std::uint64_t id = 0;
    // Made with createJob so the id can be read before the job is moved into the queue.
    auto job = kestr::concurrent::createJob<kestr::concurrent::LambdaJob>(
        "sender", [](bool) { throw std::runtime_error("broken pipe"); });
    id = job->id;
    ASSERT_TRUE(queue.enqueueJob(std::move(job)));
    queue.enqueue([](bool) { throw 42; }, "odd");
    queue.flush();
    auto statistics = queue.snapStatistics();
    EXPECT_EQ(statistics.crashedTotal, 2u);
    EXPECT_EQ(statistics.storedCrashRecords, 2u);

    struct Seen {
        std::uint64_t id;
        std::string tag, text;
        bool hasJob;
    };
    std::vector<Seen> seen;
    // The handler is set only after the crashes; the stored records reach it on deactivate.
    queue.onExceptions([&](const CrashInfo& crash, const std::exception& error) {
        seen.push_back({crash.jobId(), crash.jobTag(), error.what(), crash.job() != nullptr});
    });
    // Deactivation empties the stored records but keeps crashedTotal.
    queue.deactivate();
    ASSERT_EQ(seen.size(), 1u) << "an exception that is not a std::exception is dropped";
    EXPECT_EQ(seen[0].id, id);
    EXPECT_EQ(seen[0].tag, "sender");
    EXPECT_EQ(seen[0].text, "broken pipe");
    EXPECT_TRUE(seen[0].hasJob);
    statistics = queue.snapStatistics();
    EXPECT_EQ(statistics.storedCrashRecords, 0u);
    EXPECT_EQ(statistics.crashedTotal, 2u);
}

TEST_P(JobQueueTest, ThisQueueInsideAJobIsThatJobsQueue) {
    JobQueue queue(JobQueue::Started, GetParam());
    std::promise<JobQueue*> found;
    // A future with a bounded wait catches the value set on the job's thread.
    queue.enqueue([&](bool) { found.set_value(&JobQueue::thisQueue()); }, "who");
    auto result = found.get_future();
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), &queue);
}

// Jobs enqueued while a flush runs are queued but not taken by that flush, and a second flush
// meanwhile is refused; after it ends they stay queued until start.
TEST_P(JobQueueTest, JobsEnqueuedDuringAFlushAreHeldUntilItEnds) {
    JobQueue queue(JobQueue::Activated, GetParam());
    Gate release;
    Counter blocking, held;
    queue.enqueue([&](bool) { blocking.add(), release.wait(); }, "blocking");
    auto flusher = std::async(std::launch::async, [&] { queue.flush(); });
    ASSERT_TRUE(blocking.waitFor(1)) << "the flush runs the queued job";

    queue.enqueue([&](bool) { held.add(); }, "held-1");
    queue.enqueue([&](bool) { held.add(); }, "held-2");
    EXPECT_EQ(queue.snapStatistics().queuedJobs, 2u);
    EXPECT_EQ(refusal([&] { queue.flush(); }), "Not allowed to 'flush()' a JobQueue that is being flushed.");
    release.open();
    ASSERT_EQ(flusher.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(held.count(), 0) << "held jobs do not run in that flush";
    EXPECT_EQ(queue.snapStatistics().queuedJobs, 2u);
    queue.start();
    EXPECT_TRUE(held.waitFor(2));
}

TEST_P(JobQueueTest, StopDuringAFlushStaysInForce) {
    // The queue's end runs the job left queued, cancelled: what it counts outlives the queue.
    Gate release;
    Counter blocking, later;
    JobQueue queue(JobQueue::Started, GetParam());
    queue.setLimit(JobQueue::MaxConcurrentJobs, 1);
    queue.stop();
    queue.enqueue([&](bool) { blocking.add(), release.wait(); }, "blocking");
    queue.start();
    ASSERT_TRUE(blocking.waitFor(1));
    auto flusher = std::async(std::launch::async, [&] { queue.flush(); });
    // The stop is issued while the flush is still blocked in the running job.
    auto stopper = std::async(std::launch::async, [&] { queue.stop(); });
    // With Pool, stop returns while the job still runs; with Async it may wait for the job, so
    // only the later bounded wait is checked.
    if (GetParam() == JobQueue::Pool) {
        ASSERT_EQ(stopper.wait_for(kBound), std::future_status::ready) << "the pool stops at once";
    }
    release.open();
    ASSERT_EQ(flusher.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(stopper.wait_for(kBound), std::future_status::ready);
    // Once both calls have returned, the queue must still be stopped: the job stays queued instead
    // of running.
    queue.enqueue([&](bool) { later.add(); }, "later");
    EXPECT_FALSE(later.waitFor(1, kQuietPeriod)) << "the flush undid the stop";
    EXPECT_EQ(queue.snapStatistics().queuedJobs, 1u);
}

// Held on the heap so reset() destroys the queue at a chosen point, to show destruction does not
// run the held job a second time.
TEST_P(JobQueueTest, HeldJobsOfADeactivatedQueueRunOnceCancelled) {
    auto queue = std::make_unique<JobQueue>(JobQueue::Activated, GetParam());
    Gate release;
    Counter blocking;
    std::vector<bool> heldRuns;
    std::mutex mutex;
    queue->enqueue([&](bool) { blocking.add(), release.wait(); }, "blocking");
    auto flusher = std::async(std::launch::async, [&] { queue->flush(); });
    ASSERT_TRUE(blocking.waitFor(1));
    queue->enqueue(
        [&](bool cancelled) {
            std::lock_guard lock(mutex);
            heldRuns.push_back(cancelled);
        },
        "held");
    auto deactivator = std::async(std::launch::async, [&] { queue->deactivate(); });
    // Deactivation clears the activated state at once, then waits for the running job.
    auto deadline = std::chrono::steady_clock::now() + kBound;
    // Spins until enqueue is refused, meaning deactivation has begun, or the deadline passes; only
    // then is the blocking job released, so the held job is run by the deactivation with cancelled
    // true and not by the flush.
    while (queue->enqueue([](bool) {}, "probe") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    release.open();
    ASSERT_EQ(flusher.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(deactivator.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(heldRuns, std::vector<bool>{true});
    // Destroying the deactivated queue adds no run.
    queue.reset();
    EXPECT_EQ(heldRuns.size(), 1u);
}

// Pool threads are named with the prefix and a digit; Async names the job's thread with the
// prefix, the job id and its tag, e.g. "q-7-send" for id 7.
TEST_P(JobQueueTest, ThreadsAreNamedFromThePrefix) {
    JobQueue queue(JobQueue::NotActivated, GetParam());
    queue.setThreadNamePrefix("q");
    queue.activate();
    queue.start();
    std::promise<std::string> name;
    auto job = kestr::concurrent::createJob<kestr::concurrent::LambdaJob>("send", [&](bool) {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    // Read before the move, to build the expected Async name.
    auto id = job->id;
    queue.enqueueJob(std::move(job));
    auto result = name.get_future();
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    if (GetParam() == JobQueue::Pool) {
        EXPECT_TRUE(testsupport::full_match(result.get(), "q-[0-9]"));
    } else {
        EXPECT_EQ(result.get(), "q-" + std::to_string(id) + "-send");
    }
}

// Async only: with two slots both blocking jobs run and the third stays queued; stop blocks until
// the running jobs end, and the third job stays queued until start.
TEST(JobQueueAsync, StopWaitsForRunningJobsAndKeepsQueuedOnes) {
    JobQueue queue(JobQueue::Started, JobQueue::Async);
    queue.setLimit(JobQueue::MaxConcurrentJobs, 2);
    Gate release;
    Counter running, queuedRan;
    for (const char* tag : {"one", "two"}) {
        queue.enqueue([&](bool) { running.add(), release.wait(); }, tag);
    }
    queue.enqueue([&](bool) { queuedRan.add(); }, "three");
    ASSERT_TRUE(running.waitFor(2));
    auto stopper = std::async(std::launch::async, [&] { queue.stop(); });
    // Still blocked after kQuietPeriod, because both jobs wait on the gate.
    EXPECT_EQ(stopper.wait_for(kQuietPeriod), std::future_status::timeout) << "stop returned while jobs ran";
    release.open();
    ASSERT_EQ(stopper.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(queue.snapStatistics().executingJobs, 0u);
    EXPECT_EQ(queuedRan.count(), 0);
    EXPECT_EQ(queue.snapStatistics().queuedJobs, 1u);
    queue.start();
    EXPECT_TRUE(queuedRan.waitFor(1));
}

// Enum values out of range throw std::invalid_argument, not ConcurrentException, hence a local
// helper instead of refusal.
TEST(JobQueueConstruction, BadArgumentsAreRefused) {
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string("(no exception)");
    };
    EXPECT_EQ(message([] { JobQueue(static_cast<JobQueue::StartupState>(3), JobQueue::Pool); }),
              "JobQueue constructor: Invalid `startupState` argument!");
    EXPECT_EQ(message([] { JobQueue(JobQueue::NotActivated, static_cast<JobQueue::ExecutorBackend>(3)); }),
              "JobQueue constructor: Invalid `executorBackend` argument!");
    EXPECT_EQ(message([] { JobQueue::setDefaultExecutorBackend(static_cast<JobQueue::ExecutorBackend>(3)); }),
              "Invalid Executor Backend argument!");
    // Default resolves to the process-wide default backend, Pool here; setting it to Async changes
    // what later queues get.
    EXPECT_EQ(JobQueue(JobQueue::NotActivated, JobQueue::Default).executorBackend(), JobQueue::Pool);
    JobQueue::setDefaultExecutorBackend(JobQueue::Async);
    EXPECT_EQ(JobQueue(JobQueue::NotActivated, JobQueue::Default).executorBackend(), JobQueue::Async);
    // Restored, since the default is shared by every later test in the process.
    JobQueue::setDefaultExecutorBackend(JobQueue::Pool);
}

// Boundaries per limit: MaxConcurrentJobs 1 to 100, MaxQueuedJobs 1 to 4294967295, MaxCrashRecords
// from 0 with 4294967296 refused; type values 0 and 4 are refused. An accepted value must read
// back through limit().
TEST(JobQueueLimits, RangesAreChecked) {
    JobQueue queue(JobQueue::NotActivated, JobQueue::Pool);
    struct Case {
        JobQueue::LimitType type;
        unsigned long value;
        bool accepted;
    } cases[] = {
        {JobQueue::MaxConcurrentJobs, 0, false},
        {JobQueue::MaxConcurrentJobs, 1, true},
        {JobQueue::MaxConcurrentJobs, 100, true},
        {JobQueue::MaxConcurrentJobs, 101, false},
        {JobQueue::MaxQueuedJobs, 0, false},
        {JobQueue::MaxQueuedJobs, 1, true},
        {JobQueue::MaxQueuedJobs, 4294967295UL, true},
        {JobQueue::MaxQueuedJobs, 4294967296UL, false},
        {JobQueue::MaxCrashRecords, 0, true},
        {JobQueue::MaxCrashRecords, 4294967296UL, false},
        {static_cast<JobQueue::LimitType>(0), 1, false},
        {static_cast<JobQueue::LimitType>(4), 1, false},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's type and value.
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value));
        std::string result = refusal([&] { queue.setLimit(c.type, c.value); });
        if (c.accepted) {
            EXPECT_EQ(result, "(no exception)");
            EXPECT_EQ(queue.limit(c.type), c.value);
        } else {
            EXPECT_EQ(result, "Invoked 'setLimit()' with unknown limit type or limit out of range!");
        }
    }
    EXPECT_EQ(refusal([&] { queue.limit(static_cast<JobQueue::LimitType>(4)); }),
              "Invoked 'limit()' with unknown limit type!");
}

// No fixture here, so the library log is not silenced: the second enqueue returns false and its
// message is captured from standard error.
TEST(JobQueueLimits, FullQueueRefusesAndSaysSoOnStandardError) {
    JobQueue queue(JobQueue::Activated, JobQueue::Pool);
    queue.setLimit(JobQueue::MaxQueuedJobs, 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(queue.enqueue([](bool) {}, "first"));
    EXPECT_FALSE(queue.enqueue([](bool) {}, "second"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "DEBUG  : ConcurrentException: Failed to enqueue job, as enqueuedJobs list exceeded its limit.\n\n");
}

// An empty std::function fails when run at the flush, counted as a crash; at limit zero no crash
// record is kept.
TEST(JobQueueLimits, NoCrashRecordsKeptAtLimitZero) {
    JobQueue queue(JobQueue::Activated, JobQueue::Pool);
    queue.setLimit(JobQueue::MaxCrashRecords, 0);
    queue.enqueue(std::function<void(bool)>(), "empty function");
    queue.flush();
    auto statistics = queue.snapStatistics();
    EXPECT_EQ(statistics.crashedTotal, 1u);
    EXPECT_EQ(statistics.storedCrashRecords, 0u);
}

// The snapshot holds the totals from before the reset (two enqueued, one started); afterwards the
// totals read zero while queuedJobs, the one job still waiting, stays 1.
TEST(JobQueueStatistics, ResetClearsOnlyTheTotals) {
    JobQueue queue(JobQueue::Activated, JobQueue::Pool);
    queue.enqueue([](bool) {}, "a");
    queue.flush();
    queue.enqueue([](bool) {}, "b");
    auto snapshot = queue.resetAndSnapStatistics();
    EXPECT_EQ(snapshot.enqueuedTotal, 2u);
    EXPECT_EQ(snapshot.startedTotal, 1u);
    auto after = queue.snapStatistics();
    EXPECT_EQ(after.enqueuedTotal, 0u);
    EXPECT_EQ(after.startedTotal, 0u);
    EXPECT_EQ(after.queuedJobs, 1u);
}

// No queue is involved: ids are consecutive in the order jobs are made, and a null tag reads back
// as "?".
TEST(JobIds, FollowOneAnotherAcrossQueues) {
    kestr::concurrent::LambdaJob first(nullptr, [](bool) {});
    kestr::concurrent::LambdaJob second("x", [](bool) {});
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(first.tag, "?");
}

} // namespace job_queue_test
