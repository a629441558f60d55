/*
 * Covers the executor handles built over immediate() and job_queue. These are the empty executor,
 * weak_executor and child_executor, job failure, executor_errc names, and weak_executor_from_this.
 * Each test posts a make_job outcome and reads whether it ran, on which thread, and with which
 * error code. Wrappers compose: a weak or child executor forwards to a parent and adds its own
 * check, either whether the capture lives or whether it was stopped.
 */
#include "devio/Source/Job.h"
#include "devio/Source/JobQueue.h"

#include "tests/devio/Source/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

namespace devio {
namespace job_test {

using test::JobOutcome;
using test::make_job;

// A child over this parent runs jobs at once on the caller's thread, so tests can read the outcome
// right after run_job.
safe_executor inline_parent() {
    return safe_executor(immediate().get_executor_impl());
}

// run_job on an empty executor does not throw; it fails the job with invalid_executor before
// returning.
TEST(Executor, EmptyHandleFailsTheJobWithInvalidExecutorOnThePostingThread) {
    auto outcome = std::make_shared<JobOutcome>();
    executor empty;
    EXPECT_NO_THROW(empty.run_job(make_job(outcome)));
    ASSERT_TRUE(outcome->done.is_set());
    EXPECT_FALSE(outcome->ran);
    EXPECT_EQ(outcome->error_code(), executor_errc::invalid_executor);
}

TEST(Executor, ImmediateRunsTheJobBeforeRunJobReturnsOnTheCallersThread) {
    auto outcome = std::make_shared<JobOutcome>();
    immediate().run_job(make_job(outcome));
    ASSERT_TRUE(outcome->done.is_set());
    EXPECT_TRUE(outcome->ran);
    EXPECT_EQ(outcome->thread, std::this_thread::get_id());
}

// Handles compare by implementation, so the two immediate handles count once and the set holds two
// entries.
TEST(Executor, HandlesOnOneImplementationAreEquivalent) {
    executor a = immediate();
    executor b = immediate();
    job_queue queue("q", job_queue_type::blocking, 1);
    std::set<executor> executors{a, b, queue};
    EXPECT_EQ(executors.size(), 2u);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
}

TEST(WeakExecutor, RunsTheWorkOnlyWhileTheCaptureLives) {
    struct Case {
        const char* name;
        bool alive;
        bool empty_capture;
    };
    for (const auto& c :
         {Case{"alive", true, false}, Case{"released", false, false}, Case{"empty", false, true}}) {
        SCOPED_TRACE(c.name);
        auto object = std::make_shared<int>(1);
        std::weak_ptr<void> capture = object;
        if (c.empty_capture) {
            // An empty capture is handled the same as one whose object has died.
            capture.reset();
        }
        if (!c.alive) {
            object.reset();
        }
        auto outcome = std::make_shared<JobOutcome>();
        weak_executor(immediate(), capture).run_job(make_job(outcome));
        EXPECT_EQ(outcome->ran, c.alive);
        // A default executor_errc is the code of a job that ran without error.
        EXPECT_EQ(outcome->error_code(), c.alive ? executor_errc{} : executor_errc::capture_expired);
    }
}

// The weak executor locks its capture for as long as the job runs. The object outlives the last
// other owner's reset and expires only after the job.
TEST(WeakExecutor, HoldsTheObjectWhileTheWorkRuns) {
    auto object = std::make_shared<int>(1);
    std::weak_ptr<int> watch = object;
    std::weak_ptr<void> capture = object;
    auto outcome = std::make_shared<JobOutcome>();
    bool aliveDuringWork = false;
    weak_executor(immediate(), capture).run_job(make_job(outcome, [&] {
        object.reset(); // the last other owner lets go while the job runs
        aliveDuringWork = !watch.expired();
    }));
    EXPECT_TRUE(aliveDuringWork);
    EXPECT_TRUE(watch.expired());
}

// Both child jobs wait in the parent behind the gate, and are failed when they reach the front.
// The parent's own job runs normally.
TEST(ChildExecutor, AStoppedChildFailsJobsWhenTheyRunWhileTheParentGoesOn) {
    job_queue queue("parent", job_queue_type::blocking, 1);
    test::Signal release;
    auto gate = std::make_shared<JobOutcome>();
    queue.run_job(make_job(gate, [&] { release.wait(); }));

    child_executor child{safe_executor(queue.get_executor_impl())};
    auto postedBeforeStop = std::make_shared<JobOutcome>();
    child.run_job(make_job(postedBeforeStop));
    child.stop();
    auto postedAfterStop = std::make_shared<JobOutcome>();
    child.run_job(make_job(postedAfterStop));
    auto parentJob = std::make_shared<JobOutcome>();
    queue.run_job(make_job(parentJob));
    release.set();

    for (auto* outcome : {postedBeforeStop.get(), postedAfterStop.get()}) {
        ASSERT_TRUE(outcome->done.wait());
        EXPECT_FALSE(outcome->ran);
        EXPECT_EQ(outcome->error_code(), executor_errc::job_queue_stopped);
    }
    ASSERT_TRUE(parentJob->done.wait());
    EXPECT_TRUE(parentJob->ran);
}

TEST(ChildExecutor, DestroyingTheChildObjectStopsJobsStillQueuedInTheParent) {
    job_queue queue("parent", job_queue_type::blocking, 1);
    test::Signal release;
    auto gate = std::make_shared<JobOutcome>();
    queue.run_job(make_job(gate, [&] { release.wait(); }));

    auto viaCopy = std::make_shared<JobOutcome>();
    auto viaDestroyed = std::make_shared<JobOutcome>();
    auto child = std::make_unique<child_executor>(safe_executor(queue.get_executor_impl()));
    // A copy shares the child's stop state.
    safe_executor copy = *child;
    copy.run_job(make_job(viaCopy));
    // Destroying the child stops it, so jobs already queued through the copy and jobs posted later
    // through it both fail.
    child.reset();
    copy.run_job(make_job(viaDestroyed));
    release.set();

    ASSERT_TRUE(viaCopy->done.wait());
    ASSERT_TRUE(viaDestroyed->done.wait());
    EXPECT_EQ(viaCopy->error_code(), executor_errc::job_queue_stopped);
    EXPECT_EQ(viaDestroyed->error_code(), executor_errc::job_queue_stopped);
}

// Destroying a copy, unlike destroying the child itself, does not stop it.
TEST(ChildExecutor, OnlyStopOrDestructionStopsIt) {
    child_executor child{inline_parent()};
    { safe_executor copy = child; }
    auto outcome = std::make_shared<JobOutcome>();
    child.run_job(make_job(outcome));
    EXPECT_TRUE(outcome->ran);
}

TEST(ChildExecutor, ItsStopFlagIsCheckedBeforeAWeakCaptureWrappedAroundIt) {
    child_executor child{inline_parent()};
    child.stop();
    // Already expired, since the temporary shared_ptr dies at the end of the statement.
    std::weak_ptr<void> expired = std::make_shared<int>(1);
    auto outcome = std::make_shared<JobOutcome>();
    weak_executor(child, expired).run_job(make_job(outcome));
    // job_queue_stopped rather than capture_expired, so the child's stop is checked first.
    EXPECT_EQ(outcome->error_code(), executor_errc::job_queue_stopped);
}

TEST(Job, FailStillDeliversAfterTheCapturedObjectDied) {
    // A queue without threads keeps its jobs until stop fails them.
    job_queue queue("no threads", job_queue_type::blocking, 0);
    auto object = std::make_shared<int>(1);
    auto outcome = std::make_shared<JobOutcome>();
    // The capture dies before stop, yet the failure still reaches the outcome.
    weak_executor(queue, object).run_job(make_job(outcome));
    object.reset();
    queue.stop();
    ASSERT_TRUE(outcome->done.is_set());
    EXPECT_FALSE(outcome->ran);
    EXPECT_EQ(outcome->error_code(), executor_errc::job_queue_stopped);
}

// Without an invoker, fail has nothing to call, so the body never runs.
TEST(Job, FailOnAJobWithoutInvokerRunsNothing) {
    bool ran = false;
    job j([&] { ran = true; }, nullptr, "bare");
    j.fail(std::make_exception_ptr(executor_error(executor_errc::job_queue_stopped)));
    EXPECT_FALSE(ran);
}

// A default job is empty and false, and executing it throws bad_function_call.
TEST(Job, ExecutingAnEmptyJobThrowsBadFunctionCall) {
    job empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty.execute(), std::bad_function_call);
}

TEST(ExecutorError, NamesAndMessages) {
    struct Case {
        int value;
        const char* name;
    };
    // Values outside the named codes, such as 4, are named "undefined" like 0. what() prefixes the
    // name with "executor_error, ".
    for (const auto& c : {Case{0, "undefined"}, Case{1, "capture_expired"}, Case{2, "invalid_executor"},
                          Case{3, "job_queue_stopped"}, Case{4, "undefined"}}) {
        SCOPED_TRACE(c.value);
        const auto code = static_cast<executor_errc>(c.value);
        EXPECT_STREQ(executor_errc_name(code), c.name);
        EXPECT_EQ(std::string(executor_error(code).what()), std::string("executor_error, ") + c.name);
    }
}

class Owner : public std::enable_shared_from_this<Owner>, public weak_executor_from_this<Owner> {
public:
    // Construction with a raw this succeeds even for an object not held by a shared_ptr.
    Owner() : weak_executor_from_this<Owner>(immediate(), this) {}
};

TEST(WeakExecutorFromThis, RunsAtOnceOverImmediateWhileOwned) {
    auto owner = std::make_shared<Owner>();
    auto outcome = std::make_shared<JobOutcome>();
    owner->run_job(make_job(outcome));
    EXPECT_TRUE(outcome->ran);
}

// The missing shared owner shows only on use: posting or converting to safe_executor throws
// bad_weak_ptr.
TEST(WeakExecutorFromThis, AnObjectNotHeldBySharedPointerThrowsBadWeakPtr) {
    Owner unowned;
    auto outcome = std::make_shared<JobOutcome>();
    EXPECT_THROW(unowned.run_job(make_job(outcome)), std::bad_weak_ptr);
    EXPECT_THROW(static_cast<void>(static_cast<safe_executor>(unowned)), std::bad_weak_ptr);
    EXPECT_FALSE(outcome->ran);
}

// The safe_executor taken while owned does not keep the owner alive, so work posted after its
// death fails with capture_expired.
TEST(WeakExecutorFromThis, ItsSafeExecutorStopsRunningWorkOnceTheObjectDies) {
    auto owner = std::make_shared<Owner>();
    safe_executor ex = *owner;
    owner.reset();
    auto outcome = std::make_shared<JobOutcome>();
    ex.run_job(make_job(outcome));
    EXPECT_EQ(outcome->error_code(), executor_errc::capture_expired);
}

} // namespace job_test
} // namespace devio
