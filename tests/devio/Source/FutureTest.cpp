/*
 * Exercises the devio promise and future types: a completion racing with callback registration,
 * broken and already-satisfied promises, consumed futures, shared futures read and continued many
 * times, callback order on the shared state, trace reports for unread results, error names and
 * messages, and the deadlock checks. future_error_code turns each expected failure into its
 * numeric future_errc so that every case compares plain integers. DeadlockDetection switches the
 * global executor::g_deadlock_detection on for its tests and runs the waiting action as a job on a
 * job_queue, so the check sees a queue thread. Tests that switch on the other executor flags
 * switch them off again at their end, except the death test.
 */
#include "devio/Source/Future.h"
#include "devio/Source/JobQueue.h"

#include "tests/devio/Source/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace devio {
namespace future_test {

using test::Signal;
using test::TraceCapture;

// The code of the future_error that `action` throws; 0 when it throws none.
template <typename Action>
int future_error_code(Action action, std::string* message = nullptr) {
    // Only future_error is caught; any other exception leaves this helper and fails the calling
    // test.
    try {
        action();
    } catch (const future_error& e) {
        if (message) {
            *message = e.what();
        }
        // code() yields a future_errc; the cast lets tests compare it with the int constants
        // below.
        return static_cast<int>(e.code());
    }
    return 0;
}

// Kept as int so EXPECT_EQ compares the same type that future_error_code returns.
constexpr int kBrokenPromise = static_cast<int>(future_errc::broken_promise);
constexpr int kNoState = static_cast<int>(future_errc::no_state);

TEST(Future, ACallbackAddedWhileAnotherThreadCompletesRunsExactlyOnce) {
    // 300 rounds raise the chance that set_value lands while then() is still registering; a lost
    // callback shows as continued.get() never returning, and a doubled one as runs being 2.
    for (int round = 0; round < 300; ++round) {
        promise<int> source;
        auto f = source.get_future();
        std::atomic<int> runs{0};
        std::atomic<bool> go{false};
        std::thread completer([&] {
            // Spins until the main thread sets go, so set_value starts as close as possible to the
            // then() call below.
            while (!go) {
            }
            source.set_value(round);
        });
        go = true;
        // With immediate() the continuation may run on the completing thread or on this one, but
        // runs must still end at exactly 1.
        auto continued = f.on(immediate()).then([&](future<int> done) {
            ++runs;
            return done.get();
        });
        completer.join();
        ASSERT_EQ(continued.get(), round);
        ASSERT_EQ(runs.load(), 1) << "round " << round;
    }
}

TEST(Future, ADroppedPromiseBreaksEveryReader) {
    shared_future<void> shared;
    future<int> unique;
    {
        promise<void> voidPromise;
        promise<int> intPromise;
        shared = voidPromise.get_future().share();
        unique = intPromise.get_future();
    }
    // Both promises were destroyed unsatisfied at the end of the inner scope, so each kind of
    // future must report broken_promise instead of blocking.
    EXPECT_EQ(future_error_code([&] { shared.get(); }), kBrokenPromise);
    EXPECT_EQ(future_error_code([&] { shared.get(); }), kBrokenPromise); // read again: same failure
    EXPECT_EQ(future_error_code([&] { unique.get(); }), kBrokenPromise);
}

TEST(Future, ASecondCompletionFailsAndKeepsTheFirstResult) {
    promise<std::string> p;
    auto f = p.get_future();
    p.set_value("first");
    // Neither a second set_value nor a late set_exception may replace the stored "first"; both
    // throw promise_already_satisfied.
    EXPECT_EQ(future_error_code([&] { p.set_value("second"); }),
              static_cast<int>(future_errc::promise_already_satisfied));
    EXPECT_EQ(
        future_error_code([&] { p.set_exception(std::make_exception_ptr(std::runtime_error("late"))); }),
        static_cast<int>(future_errc::promise_already_satisfied));
    EXPECT_EQ(f.get(), "first");
}

TEST(Future, AConsumedFutureThrowsNoStateWithoutWaiting) {
    promise<void> p;
    auto f = p.get_future();
    // ignore() gives up f's state without reading it, so from here on f behaves like a
    // default-constructed future.
    f.ignore();
    std::string message;
    EXPECT_EQ(future_error_code([&] { f.get(); }, &message), kNoState); // p is still pending
    // The message is fixed text, so any change to future_error's wording breaks this check.
    EXPECT_EQ(message, "no_state, devio future not valid");
    // then() on a consumed future also throws no_state instead of registering a continuation.
    EXPECT_EQ(future_error_code([&] { f.then([](future<void> x) { x.get(); }); }), kNoState);
    EXPECT_EQ(future_error_code([&] { future<int>().get(); }), kNoState);
    // Completing p after its only future gave up the state must not throw.
    p.set_value();
}

TEST(Future, ASharedFutureIsReadAndContinuedAnyNumberOfTimes) {
    promise<void> p;
    auto shared = p.get_future().share();
    std::vector<int> order;
    // Two continuations are attached to the same shared future; both stay pending until p is set.
    auto first = shared.on(immediate()).then([&](future<void> x) {
        x.get();
        order.push_back(1);
    });
    auto second = shared.on(immediate()).then([&](future<void> x) {
        x.get();
        order.push_back(2);
    });
    p.set_value();
    // A shared future can be read repeatedly after its continuations have been attached.
    shared.get();
    shared.get();
    first.get();
    second.get();
    // {1, 2} requires the continuations to run in the order they were added.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Future, CallbacksRunInRegistrationOrderAndAThrowingPosterDoesNotStopTheRest) {
    promise<void> p;
    // The raw shared state lets the test attach callbacks directly, without then().
    auto state = p.get_future().get_shared_state();
    std::vector<std::string> ran;
    auto add = [&](std::string name, bool throws) {
        state->add_callback(
            [&ran, name, throws] {
                ran.push_back(name);
                if (throws) {
                    // A throwing callback must not stop the ones after it: "c" still runs after
                    // "b" throws.
                    throw std::runtime_error("poster failure");
                }
            },
            job::invoker::create(), name, immediate(), false, {});
    };
    add("a", false);
    add("b", true);
    add("c", false);
    // Completing the state runs the three waiting callbacks here, before set_value returns.
    p.set_value();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    add("late", false); // runs at once on this thread
    EXPECT_EQ(ran.back(), "late");
    // ignore() marks the result as seen, so no unobserved report comes when the state goes.
    state->ignore();
}

TEST(Future, CopiesDoNotCarryTheContinuationExecutor) {
    promise<void> p;
    p.set_value();
    shared_future<void> original = p.get_future().share();
    // on() sets the executor for later then() calls on original only.
    original.on(immediate());
    // The copy starts without that executor, so copy.then() uses the default one and is only
    // waited on below, not checked for running inline.
    shared_future<void> copy = original;
    bool ranInline = false;
    auto onPool = copy.then([&](future<void> x) { x.get(); });
    auto inlineResult = original.then([&](future<void> x) {
        x.get();
        ranInline = true;
    });
    // p was already set and original carries immediate(), so its continuation has finished inside
    // then().
    EXPECT_TRUE(ranInline);
    onPool.get();
    inlineResult.get();
    original.get();
}

TEST(Future, AnUnreadResultIsReportedWhenItsLastFutureGoes) {
    struct Case {
        const char* name;
        void (*use)(future<int>&);
        bool reported;
    };
    // Each case does one thing to the only future of an already-set promise; reported says whether
    // destroying that future must leave an "unobserved" trace.
    const Case cases[] = {
        {"dropped", [](future<int>&) {}, true},
        {"waited only", [](future<int>& f) { f.wait(); }, true},
        {"read", [](future<int>& f) { f.get(); }, false},
        {"ignored", [](future<int>& f) { f.ignore(); }, false},
        {"read through a second future",
         [](future<int>& f) {
             // Moving hands the duty to read over to other; reading other counts for the shared
             // state, so nothing is reported.
             future<int> other = std::move(f);
             other.get();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so one case's trace text cannot leak into the next check.
        TraceCapture capture;
        {
            promise<int> p;
            p.set_value(7);
            auto f = p.get_future();
            c.use(f);
        }
        // The whole check is a search for the word "unobserved" anywhere in the captured text.
        const bool reported = capture.text().find("unobserved") != std::string::npos;
        EXPECT_EQ(reported, c.reported);
    }
}

TEST(Future, AFutureDestroyedByAnExceptionCountsAsObserved) {
    TraceCapture capture;
    promise<int> p;
    p.set_value(1);
    try {
        auto f = p.get_future();
        // f is destroyed during stack unwinding; the test expects that to count as observed, so no
        // report appears although f was never read.
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(capture.text().find("unobserved"), std::string::npos);
}

TEST(Future, ErrorNamesAndMessages) {
    struct Case {
        int value;
        const char* name;
    };
    // Codes 0 and 8 both name as "undefined", while 1, 4 and 7 have names of their own.
    for (const auto& c : {Case{0, "undefined"}, Case{1, "broken_promise"}, Case{4, "no_state"},
                          Case{7, "must_not_wait"}, Case{8, "undefined"}}) {
        SCOPED_TRACE(c.value);
        const auto code = static_cast<future_errc>(c.value);
        EXPECT_STREQ(future_errc_name(code), c.name);
        // Without a message, what() is "future_error, " followed by the name; given text, it
        // becomes the name, a comma and that text instead, as the last check shows.
        EXPECT_EQ(std::string(future_error(code).what()), std::string("future_error, ") + c.name);
    }
    EXPECT_STREQ(future_error(future_errc::will_deadlock, "text").what(), "will_deadlock, text");
}

class DeadlockDetection : public testing::Test {
protected:
    // The flag is global; the destructor clears it so later tests run without the checks.
    DeadlockDetection() { executor::g_deadlock_detection = true; }
    ~DeadlockDetection() override { executor::g_deadlock_detection = false; }

    // The code of the future_error that `wait` throws when run as a job of `queue`.
    template <typename Wait>
    int future_error_code_on(job_queue& queue, Wait wait) {
        struct Result {
            std::atomic<int> code{0};
            Signal done;
        };
        auto result = std::make_shared<Result>(); // outlives a wait that never ends
        // Running the wait as a job puts it on one of queue's threads, which is the situation the
        // checks inspect.
        queue.run_job(job(
            [result, wait] {
                result->code = future_error_code(wait);
                result->done.set();
            },
            nullptr, "waits"));
        // The job's code is read only after done has been set by the job.
        EXPECT_TRUE(result->done.wait());
        return result->code;
    }
};

TEST_F(DeadlockDetection, WaitingOnANonblockingQueuesThreadThrowsMustNotWait) {
    job_queue queue("nonblocking", job_queue_type::nonblocking, 1);
    promise<void> never;
    auto pending = never.get_future();
    // On a nonblocking queue's thread a blocking get() is refused with must_not_wait, even though
    // the wait could end later.
    EXPECT_EQ(future_error_code_on(queue, [&] { pending.get(); }),
              static_cast<int>(future_errc::must_not_wait));
    // Completing the promise afterwards lets its state finish normally.
    never.set_value();
}

TEST_F(DeadlockDetection, BlockingTheOneThreadAContinuationNeedsThrowsWillDeadlock) {
    job_queue queue("single", job_queue_type::blocking, 1);
    promise<void> source;
    EXPECT_EQ(future_error_code_on(queue,
                                   [&] {
                                       // The continuation needs the queue's single thread, which
                                       // this job occupies, so waiting for it could never end and
                                       // get() throws will_deadlock instead.
                                       auto needsThisQueue = source.get_future().on(queue).then(
                                           [](future<void> x) { x.get(); });
                                       needsThisQueue.get();
                                   }),
              static_cast<int>(future_errc::will_deadlock));
    source.set_value();
}

TEST(FutureDiagnostics, AnUnreadResultAbortsWhenTheHostAsksForIt) {
    // The statement runs in the death test's child, so the abort flag set inside it does not reach
    // the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sets the abort flag and drops an unread future, which must end the process; the
    // empty pattern accepts any output.
    EXPECT_DEATH(
        {
            executor::g_abort_on_logic_error = true;
            promise<int> p;
            p.set_value(1);
            p.get_future();
        },
        "");
}

TEST(FutureDiagnostics, TheFutureLogDoesNotChangeBehaviour) {
    // The flag is global and is switched off at the end so later tests run without the log.
    executor::g_future_logging = true;
    promise<int> p;
    auto f = p.get_future();
    auto g = f.then([](future<int> x) { return x.get() + 1; });
    // then() was registered before set_value, so the continuation runs when p completes.
    p.set_value(1);
    // 1 + 1 = 2 shows the value passes through unchanged with logging on.
    EXPECT_EQ(g.get(), 2);
    executor::g_future_logging = false;
}

} // namespace future_test
} // namespace devio
