/*
 * Exercises job_queue and the shared thread_pool through their observable behaviour. Covered are
 * ordering with one worker, growing workers up to maxThreads, posting from many threads, teardown
 * during process exit, and stop semantics. Under stop, pending jobs fail with job_queue_stopped on
 * the stopping thread, and a queue may stop or destroy itself from its own job. Further tests
 * cover surviving a throwing job, the thread-local marks set on workers, and tracing of slow
 * nonblocking jobs. Tests that need busy workers use occupy_workers, whose jobs all block on one
 * caller-owned Signal until the test sets it.
 */
#include "devio/Source/JobQueue.h"

#include "devio/Source/Continuation.h"

#include "tests/devio/Source/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace devio {
namespace job_queue_test {

using test::JobOutcome;
using test::make_job;
using test::Signal;

// Starts `count` jobs that each hold a worker until `release` is set, and waits until all run.
std::vector<std::shared_ptr<JobOutcome>> occupy_workers(executor& queue, int count, Signal& release) {
    // Shared by every blocking job; the job whose increment reaches count sets all.
    struct Start {
        std::atomic<int> count{0};
        Signal all;
    };
    auto start = std::make_shared<Start>(); // outlives this function in the jobs
    std::vector<std::shared_ptr<JobOutcome>> blockers;
    for (int i = 0; i < count; ++i) {
        blockers.push_back(std::make_shared<JobOutcome>());
        // release is captured by reference, so the caller must keep it alive and set it, or the
        // jobs never end.
        queue.run_job(make_job(blockers.back(), [start, count, &release] {
            // Reaching count means all count jobs are running at once, each on its own worker.
            // With count 3, the third increment sets all.
            if (++start->count == count) {
                start->all.set();
            }
            release.wait();
        }));
    }
    // If the queue has fewer than count workers, not every job can start, and a false result fails
    // the test.
    EXPECT_TRUE(start->all.wait());
    return blockers;
}

// The queue never starts more than maxThreads workers: the job past the limit runs on a thread
// freed by one of the others.
void expect_job_past_the_limit_reuses_a_worker(executor& queue, int maxThreads) {
    Signal release;
    // All maxThreads workers are now held, so extra can only wait in the queue.
    auto blockers = occupy_workers(queue, maxThreads, release);
    auto extra = std::make_shared<JobOutcome>();
    queue.run_job(make_job(extra));
    EXPECT_FALSE(extra->done.is_set());
    release.set();
    ASSERT_TRUE(extra->done.wait());

    std::set<std::thread::id> workers;
    for (const auto& b : blockers) {
        ASSERT_TRUE(b->done.wait());
        workers.insert(b->thread);
    }
    // Each blocker ran on a distinct thread, and extra ran on one of those same threads, so no
    // extra worker was started.
    EXPECT_EQ(workers.size(), static_cast<std::size_t>(maxThreads));
    EXPECT_EQ(workers.count(extra->thread), 1u);
}

TEST(JobQueue, OneWorkerRunsJobsInPostingOrder) {
    // A single worker serialises the jobs, so completion order equals posting order.
    job_queue queue("fifo", job_queue_type::nonblocking, 1);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<JobOutcome>> outcomes;
    for (int i = 0; i < 50; ++i) {
        outcomes.push_back(std::make_shared<JobOutcome>());
        queue.run_job(make_job(outcomes.back(), [&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        }));
    }
    // Waiting only for the last job is enough when one worker runs them in order; the size check
    // confirms that the others ran.
    ASSERT_TRUE(outcomes.back()->done.wait());
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(JobQueue, StartsASecondWorkerForAJobPostedWhileTheFirstIsBusy) {
    job_queue queue("two", job_queue_type::blocking, 2);
    Signal release;
    // Both jobs can only be running together if a second worker was started.
    auto blockers = occupy_workers(queue, 2, release); // both run at once: two workers
    release.set();
    ASSERT_TRUE(blockers[0]->done.wait());
    ASSERT_TRUE(blockers[1]->done.wait());
    EXPECT_NE(blockers[0]->thread, blockers[1]->thread);
}

TEST(JobQueue, NeverStartsMoreThanMaxThreads) {
    job_queue queue("three", job_queue_type::blocking, 3);
    expect_job_past_the_limit_reuses_a_worker(queue, 3);
}

TEST(JobQueue, TheThreadPoolRunsAtMostOneHundredJobsAtOnce) {
    // The shared pool is checked against a limit of 100 workers.
    expect_job_past_the_limit_reuses_a_worker(thread_pool(), 100);
}

TEST(JobQueue, JobsPostedFromManyThreadsEachRunOnce) {
    constexpr int kPosters = 4;
    constexpr int kJobsEach = 500;
    // One counter per posted job. Poster p's job i uses index p * 500 + i, so poster 2's job 7
    // uses 1007.
    std::vector<std::atomic<int>> runs(kPosters * kJobsEach);
    std::atomic<int> finished{0};
    Signal allDone;
    job_queue queue("shared", job_queue_type::blocking, 3); // stopped first, before what its jobs touch
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kJobsEach; ++i) {
                // A bare job with no invoker, counted directly in its body.
                queue.run_job(job(
                    [&, index = p * kJobsEach + i] {
                        ++runs[index];
                        if (++finished == kPosters * kJobsEach) {
                            allDone.set();
                        }
                    },
                    nullptr, "counted"));
            }
        });
    }
    for (auto& t : posters) {
        t.join();
    }
    ASSERT_TRUE(allDone.wait());
    // Every counter at exactly 1 means no job was lost or run twice.
    for (const auto& r : runs) {
        ASSERT_EQ(r.load(), 1);
    }
}

// Globals, because the atexit handlers are captureless lambdas; they are read in the death-test
// child process.
std::atomic<bool> g_exitStarted{false};
std::atomic<bool> g_jobFinished{false};

TEST(JobQueue, TheThreadPoolJoinsItsWorkersAtExit) {
    // The threadsafe style re-runs the test binary for the child, which suits a process that has
    // threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EnableLogging(true); // the pool traces while it stops at exit
            // Registered before the pool exists, so it runs after the pool's teardown.
            std::atexit([] { std::fputs(g_jobFinished ? "job finished\n" : "job still running\n", stderr); });
            Signal started;
            thread_pool().run_job(job(
                [&started] {
                    started.set();
                    // Spins until the atexit handler registered after the pool sets the flag, that
                    // is, until exit has begun.
                    while (!g_exitStarted) {
                        std::this_thread::yield();
                    }
                    // Keeps the job running into the pool's teardown. "job finished" is then
                    // printed only if teardown waited for the worker.
                    for (int i = 0; i < 100000; ++i) {
                        std::this_thread::yield(); // still busy when the exit goes on without it
                    }
                    g_jobFinished = true;
                },
                nullptr, "running at exit"));
            started.wait();
            // Registered after the pool, so it runs before the pool's teardown.
            std::atexit([] { g_exitStarted = true; });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "job finished");
}

TEST(JobQueue, ContinuationsMadeAfterThePoolStoppedAtExitFailWithJobQueueStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the pool exists, so it runs after the pool's teardown.
            std::atexit([] {
                // Runs after the pool's teardown. The check expects that making a continuation now
                // fails, so get_and_catch reports it did not run and errcode holds
                // JobQueueStopped.
                const bool ran = get_and_catch(make_ready_future<int>(1).then([](future<int> x) { x.get(); }));
                const bool stopped = !ran && errcode == ErrorCode::JobQueueStopped;
                std::fputs(stopped ? "failed with job_queue_stopped\n" : "not failed as stopped\n", stderr);
            });
            get_and_catch(thread_pool().run_impl([] {}, "first use"));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "failed with job_queue_stopped");
}

// On a stopped queue, run_job fails the job synchronously, and outcome is already done when it
// returns.
TEST(JobQueue, AJobPostedAfterStopFailsBeforeRunJobReturnsOnThePostingThread) {
    job_queue queue("stopped", job_queue_type::blocking, 1);
    queue.stop();
    auto outcome = std::make_shared<JobOutcome>();
    queue.run_job(make_job(outcome));
    ASSERT_TRUE(outcome->done.is_set());
    EXPECT_FALSE(outcome->ran);
    EXPECT_EQ(outcome->error_code(), executor_errc::job_queue_stopped);
}

TEST(JobQueue, StopFailsPendingJobsOldestFirstOnTheStoppingThread) {
    // With zero workers nothing ever runs, so every job waits until stop.
    job_queue queue("no threads", job_queue_type::blocking, 0);
    std::vector<int> failed;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        // Each job gets its own invoker. When stop fails the job, the body runs and invoker->run
        // throws executor_error instead of doing the work.
        auto invoker = job::invoker::create();
        queue.run_job(job(
            [&, i, invoker] {
                try {
                    invoker->run([] {});
                } catch (const executor_error& e) {
                    EXPECT_EQ(e.code(), executor_errc::job_queue_stopped);
                    failed.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                }
            },
            invoker, "pending"));
    }
    // Nothing has failed yet, because no worker exists to run or fail a job.
    EXPECT_TRUE(failed.empty());
    queue.stop();
    // All three failed in posting order, and each on the test thread that called stop.
    EXPECT_EQ(failed, (std::vector<int>{0, 1, 2}));
    for (auto id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    queue.stop(); // a second stop changes nothing
    EXPECT_EQ(failed.size(), 3u);
}

// Both workers block on pending, which can only finish by failing. Stop must fail it and let the
// workers finish before it returns.
TEST(JobQueue, StopReleasesRunningJobsThatWaitForAPendingOne) {
    constexpr int kWorkers = 2;
    job_queue queue("waiting", job_queue_type::blocking, kWorkers);
    auto pending = std::make_shared<JobOutcome>();
    std::atomic<int> waiting{0};
    std::atomic<int> released{0};
    Signal allWaiting;
    for (int i = 0; i < kWorkers; ++i) {
        queue.run_job(make_job(std::make_shared<JobOutcome>(), [&, pending] {
            if (++waiting == kWorkers) {
                allWaiting.set();
            }
            if (pending->done.wait()) {
                ++released;
            }
        }));
    }
    ASSERT_TRUE(allWaiting.wait());
    queue.run_job(make_job(pending)); // every worker is busy: it stays queued
    queue.stop();
    // Checked right after stop returns, so stop had to wait for both workers to leave their jobs.
    EXPECT_EQ(released, kWorkers);
    EXPECT_FALSE(pending->ran);
    EXPECT_EQ(pending->error_code(), executor_errc::job_queue_stopped);
}

TEST(JobQueue, StopFromOneOfItsOwnJobsReturnsWhileThatJobRuns) {
    // Held by unique_ptr so the job can reach the queue through its capture.
    auto queue = std::make_unique<job_queue>("self stop", job_queue_type::nonblocking, 1);
    auto outcome = std::make_shared<JobOutcome>();
    std::atomic<bool> stopReturned{false};
    queue->run_job(make_job(outcome, [&] {
        queue->stop(); // must detach this worker, not join it
        stopReturned = true;
    }));
    ASSERT_TRUE(outcome->done.wait());
    EXPECT_EQ(outcome->error, nullptr);
    EXPECT_TRUE(stopReturned);
    // The queue is destroyed after its only worker has detached.
    queue.reset();
}

TEST(JobQueue, AQueueDestroyedFromItsOwnJobLetsThatJobFinish) {
    auto queue = std::make_unique<job_queue>("self destroy", job_queue_type::nonblocking, 1);
    auto outcome = std::make_shared<JobOutcome>();
    std::atomic<bool> after{false};
    queue->run_job(make_job(outcome, [&] {
        // Destroys the queue on its own worker; the job must still run to its end.
        queue.reset();
        after = true;
    }));
    ASSERT_TRUE(outcome->done.wait());
    EXPECT_EQ(outcome->error, nullptr);
    EXPECT_TRUE(after);
}

// The bare job's exception reaches the worker. The next job running on the same thread shows the
// worker survived.
TEST(JobQueue, AThrowingJobDoesNotEndItsWorker) {
    job_queue queue("throws", job_queue_type::blocking, 1);
    auto thrower = std::make_shared<JobOutcome>();
    // A bare job lets its exception reach the worker.
    queue.run_job(job(
        [thrower] {
            thrower->thread = std::this_thread::get_id();
            // done is set by hand before throwing, since this bare job has no make_job
            // bookkeeping.
            thrower->done.set();
            throw std::runtime_error("job failure");
        },
        nullptr, "thrower"));
    auto next = std::make_shared<JobOutcome>();
    queue.run_job(make_job(next));
    ASSERT_TRUE(thrower->done.wait());
    ASSERT_TRUE(next->done.wait());
    EXPECT_TRUE(next->ran);
    EXPECT_EQ(next->thread, thrower->thread);
}

// A nonblocking queue with one worker sets tl_must_not_block and records itself in
// tl_single_threaded_executor. A blocking pool of four sets neither.
TEST(JobQueue, WorkersCarryTheirQueuesMarks) {
    struct Case {
        const char* name;
        job_queue_type type;
        unsigned maxThreads;
        bool mustNotBlock;
        bool singleThreaded;
    };
    for (const auto& c : {Case{"internal", job_queue_type::nonblocking, 1, true, true},
                          Case{"pool", job_queue_type::blocking, 4, false, false}}) {
        SCOPED_TRACE(c.name);
        job_queue queue(c.name, c.type, c.maxThreads);
        // Starts from the opposite of the expected value, so a job that never assigns fails the
        // check.
        bool mustNotBlock = !c.mustNotBlock;
        std::set<executor> marked;
        auto outcome = std::make_shared<JobOutcome>();
        queue.run_job(make_job(outcome, [&] {
            mustNotBlock = tl_must_not_block;
            marked = tl_single_threaded_executor;
        }));
        ASSERT_TRUE(outcome->done.wait());
        EXPECT_EQ(mustNotBlock, c.mustNotBlock);
        EXPECT_EQ(marked.size(), c.singleThreaded ? 1u : 0u);
        if (c.singleThreaded && !marked.empty()) {
            // Executors are compared only by ordering, so equality is checked as "neither is less
            // than the other".
            EXPECT_FALSE(*marked.begin() < queue);
            EXPECT_FALSE(queue < *marked.begin());
        }
        marked.clear();
    }
}

// A nonblocking job taking a millisecond or more is traced with its name and duration.
TEST(JobQueue, ANonblockingJobOfAMillisecondOrMoreIsWarnedAbout) {
    job_queue queue("slow", job_queue_type::nonblocking, 1);
    test::TraceCapture capture;
    // An empty job can still be descheduled for a millisecond on a loaded machine: of many, most
    // must pass unreported.
    constexpr int kFastJobs = 20;
    for (int i = 0; i < kFastJobs; ++i) {
        auto fast = std::make_shared<JobOutcome>();
        queue.run_job(make_job(
            fast, [] {}, "fast job"));
        ASSERT_TRUE(fast->done.wait());
    }
    auto slow = std::make_shared<JobOutcome>();
    queue.run_job(make_job(
        slow, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, "slow job"));
    ASSERT_TRUE(slow->done.wait());
    queue.stop(); // the duration is traced after the job's body returns
    const auto text = capture.text();
    // The slow job slept for 2 ms, so its trace line must appear.
    EXPECT_NE(text.find("microseconds to finish job (slow job) (job_delay)"), std::string::npos) << text;
    size_t reported_fast = 0;
    for (size_t at = text.find("(fast job)"); at != std::string::npos; at = text.find("(fast job)", at + 1)) {
        ++reported_fast;
    }
    // Fewer than half of the fast jobs may be reported, which tolerates scheduling noise.
    EXPECT_LT(reported_fast, kFastJobs / 2) << text;
}

} // namespace job_queue_test
} // namespace devio
