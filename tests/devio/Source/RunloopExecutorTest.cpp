/*
 * Tests devio::runloop_executor, which gives each job a number, hands the number to the poster
 * passed to start, and runs the job when the host calls call_from_runloop with that number.
 * RecordingHost stands in for the host loop by only keeping the numbers, so each test decides
 * when, and whether, a number is called back. Outcomes builds jobs whose bodies log "ran" or
 * "failed <code>". The tests fix the life cycle: jobs fail before start and after stop, stop fails
 * pending jobs, reuse allows a new start, numbers continue across reuse, and a stale number runs
 * nothing. The last test hosts the executor on a real platform::RunLoop thread.
 */
#include "devio/Source/RunloopExecutor.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace runloop_executor_test {

using namespace std::chrono_literals;
using devio::executor_errc;
using devio::executor_error;
using devio::job;

constexpr auto kBound = 10s;

// What became of the jobs: "ran <name>" or "failed <name> <code>", in the order it happened.
class Outcomes {
public:
    // The body runs work through the invoker. An executor_error the invoker throws
    // (job_queue_stopped in these tests) is logged with its code name, while any other exception
    // leaves the body.
    job make(const std::string& name, std::function<void()> work = {}) {
        auto invoker = job::invoker::create();
        return job(
            [this, name, invoker, work] {
                try {
                    invoker->run([&] {
                        if (work) {
                            work();
                        }
                        m_log.push_back("ran " + name);
                    });
                } catch (const executor_error& e) {
                    m_log.push_back("failed " + name + " " + devio::executor_errc_name(e.code()));
                }
            },
            invoker, name);
    }
    const std::vector<std::string>& log() const { return m_log; }

private:
    std::vector<std::string> m_log;
};

// A poster that only remembers the numbers, so the test plays the host's loop.
struct RecordingHost {
    std::vector<unsigned int> messages;
    std::function<void(unsigned int)> poster() {
        // Captures this, so the host must outlive the executor's use of its poster.
        return [this](unsigned int n) { messages.push_back(n); };
    }
};

// The first host receives 0 and 1. After stop and reuse, c gets 2, not 0, so a number still queued
// from before the reuse cannot reach a job posted after it.
TEST(RunloopExecutor, NumbersGoOnAcrossReuse) {
    RecordingHost host;
    Outcomes outcomes;
    devio::runloop_executor ex;
    ex.start(host.poster());
    ex.run_job(outcomes.make("a"));
    ex.run_job(outcomes.make("b"));
    ex.stop();
    ex.reuse();
    RecordingHost second;
    ex.start(second.poster());
    ex.run_job(outcomes.make("c"));
    EXPECT_EQ(host.messages, (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(second.messages, (std::vector<unsigned int>{2}));

    // A number from before the reuse finds nothing; the new one runs.
    ex.call_from_runloop(0);
    ex.call_from_runloop(2);
    EXPECT_EQ(outcomes.log(), (std::vector<std::string>{"failed a job_queue_stopped",
                                                        "failed b job_queue_stopped", "ran c"}));
}

// stop fails the three pending jobs in the order they were numbered. Calling back their posted
// numbers afterwards runs nothing, so the log stays at three entries.
TEST(RunloopExecutor, StopFailsPendingJobsInNumberOrderAndLateCallbacksRunNothing) {
    RecordingHost host;
    Outcomes outcomes;
    devio::runloop_executor ex;
    ex.start(host.poster());
    for (const char* name : {"first", "second", "third"}) {
        ex.run_job(outcomes.make(name));
    }
    ex.stop();
    EXPECT_EQ(outcomes.log(),
              (std::vector<std::string>{"failed first job_queue_stopped", "failed second job_queue_stopped",
                                        "failed third job_queue_stopped"}));
    for (const unsigned int n : host.messages) {
        ex.call_from_runloop(n);
    }
    EXPECT_EQ(outcomes.log().size(), 3u);

    // Stopped until reused: new jobs fail at once and a new start is ignored.
    RecordingHost ignored;
    // After stop and before reuse, this start posts nothing to the new host, and the job is failed
    // at once.
    ex.start(ignored.poster());
    ex.run_job(outcomes.make("late"));
    EXPECT_TRUE(ignored.messages.empty());
    EXPECT_EQ(outcomes.log().back(), "failed late job_queue_stopped");
}

// Without start there is no poster, so the job fails inside run_job and nothing is posted.
TEST(RunloopExecutor, JobsBeforeStartFailWithoutPosting) {
    Outcomes outcomes;
    devio::runloop_executor ex;
    ex.run_job(outcomes.make("early"));
    EXPECT_EQ(outcomes.log(), std::vector<std::string>{"failed early job_queue_stopped"});
}

TEST(RunloopExecutor, SecondStartKeepsTheFirstPoster) {
    RecordingHost first;
    RecordingHost second;
    Outcomes outcomes;
    devio::runloop_executor ex;
    ex.start(first.poster());
    // The second start is ignored: the job's number goes only to the first poster.
    ex.start(second.poster());
    ex.run_job(outcomes.make("a"));
    EXPECT_EQ(first.messages.size(), 1u);
    EXPECT_TRUE(second.messages.empty());
}

TEST(RunloopExecutor, EachMessageRunsItsJobOnceWithItsCreationTime) {
    RecordingHost host;
    Outcomes outcomes;
    devio::runloop_executor ex;
    ex.start(host.poster());
    const auto before = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point seen;
    // While the job runs, s_job_creation holds the time run_job made it, so seen must fall between
    // before and after.
    ex.run_job(outcomes.make("a", [&] { seen = devio::runloop_executor::s_job_creation; }));
    const auto after = std::chrono::steady_clock::now();
    ex.call_from_runloop(host.messages.at(0));
    // The message is removed when first called back, so repeating its number runs nothing and the
    // log stays at one "ran a".
    ex.call_from_runloop(host.messages.at(0));
    EXPECT_EQ(outcomes.log(), std::vector<std::string>{"ran a"});
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, after);
}

TEST(RunloopExecutor, ExceptionFromAJobReachesTheHostAndTheMessageIsGone) {
    RecordingHost host;
    devio::runloop_executor ex;
    ex.start(host.poster());
    // This job has a null invoker, so its exception is not turned into a failure code and comes
    // out of call_from_runloop.
    ex.run_job(job([] { throw std::runtime_error("job failed"); }, nullptr, "thrower"));
    EXPECT_THROW(ex.call_from_runloop(host.messages.at(0)), std::runtime_error);
    // The throwing message was already removed, so calling its number again runs nothing and
    // throws nothing.
    EXPECT_NO_THROW(ex.call_from_runloop(host.messages.at(0)));
}

TEST(RunloopExecutor, WeakReferenceModePostsOnlyWhileTheHostLives) {
    RecordingHost host;
    Outcomes outcomes;
    devio::runloop_executor ex;
    auto owner = std::make_shared<int>(0);
    ex.start(host.poster());
    // With the weak reference set, a job is posted only while owner is alive. After owner.reset,
    // "after" gets no number and stays pending until stop fails it.
    ex.use_weakref(owner);
    ex.run_job(outcomes.make("while alive"));
    owner.reset();
    ex.run_job(outcomes.make("after"));
    EXPECT_EQ(host.messages, std::vector<unsigned int>{0});
    // The unposted job waits until stop fails it.
    ex.call_from_runloop(0);
    ex.stop();
    EXPECT_EQ(outcomes.log(),
              (std::vector<std::string>{"ran while alive", "failed after job_queue_stopped"}));
}

// The way the update core hosts it: the poster performs a block on the run loop, and the loop's
// thread runs every job.
TEST(RunloopExecutor, HostedOnARunLoopRunsJobsOnTheLoopThreadInOrder) {
    platform::RunLoop loop;
    devio::runloop_executor ex;
    std::thread::id loop_thread;
    std::promise<void> started;
    // The host thread records its id and signals before running the loop, so loop_thread is set
    // before any job can compare against it.
    std::thread host([&] {
        loop_thread = std::this_thread::get_id();
        started.set_value();
        loop.run();
    });
    started.get_future().wait();
    // Each number is wrapped in a block performed on the loop, so every call_from_runloop, and
    // every job, runs on the loop thread.
    ex.start([&](unsigned int n) { loop.perform([&ex, n] { ex.call_from_runloop(n); }); });

    std::vector<int> order;
    bool all_on_loop = true;
    std::promise<void> done;
    // Only the last job sets done. order and all_on_loop are written on the loop thread and read
    // only after host.join(), which orders those writes before the reads.
    constexpr int kJobs = 100;
    for (int i = 0; i < kJobs; ++i) {
        auto invoker = job::invoker::create();
        ex.run_job(job(
            [&, i, invoker] {
                invoker->run([&] {
                    order.push_back(i);
                    all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
                    if (i == kJobs - 1) {
                        done.set_value();
                    }
                });
            },
            invoker, "hosted"));
    }
    ASSERT_EQ(done.get_future().wait_for(kBound), std::future_status::ready);
    loop.stop();
    host.join();
    ex.stop();
    ex.reuse();

    EXPECT_TRUE(all_on_loop);
    ASSERT_EQ(order.size(), static_cast<size_t>(kJobs));
    // Each job must appear at the index of its submission, so the 100 jobs ran in the order
    // run_job received them.
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

} // namespace runloop_executor_test
