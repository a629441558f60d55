/*
 * Tests the devio future library. It covers which future type then() returns for each kind of
 * continuation result, where the continuation runs, how failures pass through, the reporting of
 * unobserved results, weak captures, and dropped or stopped executors. It tests run_impl on job
 * queues and on objects that derive from weak_executor_from_this. It covers promises completed
 * with another future, including empty futures, broken inner promises and chains of 10,000 links
 * on a small stack. The last groups cover ready futures and get_and_catch's error record, with
 * code_of_failure and future_error_of turning a failed future into a code.
 */
#include "devio/Source/Continuation.h"
#include "devio/Source/JobQueue.h"

#include "tests/devio/Source/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

namespace devio {
namespace continuation_test {

using test::Signal;
using test::TraceCapture;

// An executor that loses every job it is given.
class DroppingExecutor : public IExecutor {
public:
    // The job is discarded without running, so its promise is destroyed unfulfilled; the test
    // below expects broken_promise from this.
    void run_job(job) override {}
};

// A queue without threads: its jobs wait until stop fails them, so a test decides when they run.
struct HeldJobs {
    job_queue queue{"held", job_queue_type::blocking, 0};
};

// A DevioException gives its status code directly. An executor_error is first unpacked into the
// thread's last-error record by DevioException::extract, and that record's code is returned. Any
// other exception goes on to the caller.
template <typename T>
ErrorCode code_of_failure(future<T> f) {
    try {
        f.get();
    } catch (const DevioException& e) {
        return e.status().code();
    } catch (executor_error& e) {
        DevioException::extract(e);
        return errcode;
    }
    return ErrorCode::Success;
}

// A void result gives future<void> and a value gives future<T>. A returned future<int> or
// future<void> is unwrapped into the same type instead of being nested. The static_asserts check
// these types at compile time.
TEST(Then, TheFourResultKindsGiveTheirFutures) {
    auto source = [] { return make_ready_future<int>(20); };
    auto kind1 = source().on(immediate()).then([](future<int> x) { x.get(); });
    auto kind2 = source().on(immediate()).then([](future<int> x) { return std::to_string(x.get()); });
    auto kind3 =
        source().on(immediate()).then([](future<int> x) { return make_ready_future<int>(x.get() + 1); });
    auto kind4 = source().on(immediate()).then([](future<int> x) {
        x.get();
        promise<void> done;
        done.set_value();
        return done.get_future();
    });
    static_assert(std::is_same_v<decltype(kind1), future<void>>);
    static_assert(std::is_same_v<decltype(kind2), future<std::string>>);
    static_assert(std::is_same_v<decltype(kind3), future<int>>);
    static_assert(std::is_same_v<decltype(kind4), future<void>>);
    kind1.get();
    EXPECT_EQ(kind2.get(), "20");
    EXPECT_EQ(kind3.get(), 21);
    kind4.get();
}

// When the continuation returns a pending future, the outer result stays not ready until that
// inner future completes. It then takes the inner value, or the inner failure with its code kept
// (NoResponse, NotConnected).
TEST(Then, AReturnedFutureIsFollowedUntilItCompletes) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const auto& c : {Case{"value", false}, Case{"failure", true}}) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<promise<int>>();
        auto innerVoid = std::make_shared<promise<void>>();
        auto typed = make_ready_future<int>(1).on(immediate()).then([inner](future<int> x) {
            x.get();
            return inner->get_future();
        });
        auto untyped = make_ready_future<int>(1).on(immediate()).then([innerVoid](future<int> x) {
            x.get();
            return innerVoid->get_future();
        });
        EXPECT_FALSE(typed.get_shared_state()->is_ready());
        EXPECT_FALSE(untyped.get_shared_state()->is_ready());
        if (c.fails) {
            inner->set_exception(std::make_exception_ptr(DevioExceptionNoResponse(nullptr, 0)));
            innerVoid->set_exception(std::make_exception_ptr(DevioExceptionNotConnected(nullptr, 0)));
            EXPECT_EQ(code_of_failure(std::move(typed)), ErrorCode::NoResponse);
            EXPECT_EQ(code_of_failure(std::move(untyped)), ErrorCode::NotConnected);
        } else {
            inner->set_value(5);
            innerVoid->set_value();
            EXPECT_EQ(typed.get(), 5);
            untyped.get();
        }
    }
}

// With a ready source and the immediate executor, the continuation runs inside then() itself, so
// its side effect and ready result are visible as soon as then() returns.
TEST(Then, OnAReadyFutureWithImmediateRunsBeforeThenReturns) {
    bool ran = false;
    auto f = make_ready_future<int>(3).on(immediate()).then([&](future<int> x) {
        ran = true;
        return x.get();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(f.get_shared_state()->is_ready());
    EXPECT_EQ(f.get(), 3);
}

// Without .on(), the continuation runs on a pool thread, not on the caller's thread.
TEST(Then, RunsOnTheThreadPoolByDefault) {
    std::thread::id ranOn;
    auto f = make_ready_future<int>(1).then([&](future<int> x) {
        ranOn = std::this_thread::get_id();
        x.get();
    });
    f.get();
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(Then, AThrowingContinuationFailsItsResult) {
    auto f = make_ready_future<int>(1).then([](future<int> x) -> int {
        x.get();
        throw DevioExceptionWrongType(nullptr, 0);
    });
    EXPECT_EQ(code_of_failure(std::move(f)), ErrorCode::WrongType);
}

// The continuation also runs when the source has failed. It gets the failed future and can catch
// the failure itself.
TEST(Then, AFailedSourceStillCallsTheContinuation) {
    auto f =
        make_exceptional_future<int, DevioExceptionDeviceRemoved>(DevioExceptionDeviceRemoved(nullptr, 0))
            .then([](future<int> x) {
                try {
                    x.get();
                } catch (const DevioExceptionDeviceRemoved&) {
                    return std::string("saw removal");
                }
                return std::string("no failure");
            });
    EXPECT_EQ(f.get(), "saw removal");
}

// The consumed source future is destroyed before its value arrives, and the continuation is held
// on a queue with no threads. The test expects no "unobserved" trace while the continuation is
// pending. result.ignore() disposes of the result without reading it.
TEST(Then, NoUnobservedReportWhileTheContinuationIsPending) {
    HeldJobs held;
    TraceCapture capture;
    auto source = std::make_shared<promise<int>>();
    future<int> result;
    {
        auto f = source->get_future();
        result = f.on(held.queue).then([](future<int> x) { return x.get() * 2; });
    } // the consumed source future is gone; the continuation has not run
    source->set_value(4);
    source.reset();
    EXPECT_EQ(capture.text().find("unobserved"), std::string::npos);
    EXPECT_FALSE(result.get_shared_state()->is_ready());
    result.ignore();
}

// A continuation that never calls get() on its argument leaves that value unread, and this is
// traced as "unobserved".
TEST(Then, AContinuationThatDoesNotReadItsArgumentReportsIt) {
    TraceCapture capture;
    auto f = make_ready_future<int>(1).on(immediate()).then([](future<int>) {});
    f.get();
    EXPECT_NE(capture.text().find("unobserved"), std::string::npos);
}

// weakref ties the continuation to `object`. Because the object dies before the source completes,
// the continuation is never called and the result fails with CaptureExpired. get_and_catch returns
// the default 0 and puts that code in the last-error record.
TEST(Then, ADeadWeakCaptureFailsTheResultWithoutCallingTheContinuation) {
    auto object = std::make_shared<int>(1);
    promise<int> source;
    bool called = false;
    auto f = source.get_future().weakref(object).then([&](future<int> x) {
        called = true;
        return x.get();
    });
    object.reset();
    source.set_value(1);
    EXPECT_EQ(get_and_catch<int>(std::move(f)), 0);
    EXPECT_EQ(errcode, ErrorCode::CaptureExpired);
    EXPECT_FALSE(called);
}

// The inner catch checks the code and rethrows, so EXPECT_THROW still sees the future_error. Work
// lost by the executor breaks the promise the same way through then() and through run_impl.
TEST(Then, AContinuationWhoseJobIsDroppedGivesBrokenPromise) {
    executor dropping(std::make_shared<DroppingExecutor>());
    auto f = make_ready_future<int>(1).on(dropping).then([](future<int> x) { return x.get(); });
    EXPECT_THROW(
        try { f.get(); } catch (const future_error& e) {
            EXPECT_EQ(e.code(), future_errc::broken_promise);
            throw;
        },
        future_error);
    auto g = dropping.run_impl([] { return 1; }, "dropped");
    EXPECT_THROW(g.get(), future_error);
}

// Destroying the held queue stops it. The pending continuation then fails with JobQueueStopped and
// never runs, and get_and_catch on the void future returns false.
TEST(Then, AStoppedQueueFailsThePendingContinuation) {
    auto held = std::make_unique<HeldJobs>();
    bool called = false;
    auto f = make_ready_future<int>(1).on(held->queue).then([&](future<int> x) {
        called = true;
        x.get();
    });
    held.reset();
    EXPECT_FALSE(get_and_catch(std::move(f)));
    EXPECT_EQ(errcode, ErrorCode::JobQueueStopped);
    EXPECT_FALSE(called);
}

// The queue has one nonblocking worker thread, so the function runs off the test thread. A
// function declared to return a future that throws instead does not throw at run_impl; it fails
// the returned future with the thrown code.
TEST(RunImpl, PostsTheFunctionAndDeliversItsResult) {
    job_queue queue("run", job_queue_type::nonblocking, 1);
    std::thread::id ranOn;
    auto f = queue.run_impl(
        [&] {
            ranOn = std::this_thread::get_id();
            return std::string("done");
        },
        "work");
    EXPECT_EQ(f.get(), "done");
    EXPECT_NE(ranOn, std::this_thread::get_id());
    auto failing = queue.run_impl([]() -> future<void> { throw DevioExceptionAbandoned(nullptr, 0); });
    EXPECT_EQ(code_of_failure(std::move(failing)), ErrorCode::Abandoned);
}

// Owner binds work posted through run_impl to its own lifetime through weak_executor_from_this,
// which needs the object to be held by a shared_ptr.
class Owner : public std::enable_shared_from_this<Owner>, public weak_executor_from_this<Owner> {
public:
    explicit Owner(executor ex) : weak_executor_from_this<Owner>(std::move(ex), this) {}
};

// An Owner on the stack has no shared_ptr owner, so run_impl throws std::bad_weak_ptr at once to
// the caller instead of returning a future.
TEST(RunImpl, OnAnUnownedObjectThrowsToTheCaller) {
    Owner unowned(immediate());
    EXPECT_THROW(unowned.run_impl([] {}, "never"), std::bad_weak_ptr);
}

// The blocker fills the queue's single thread, so the Owner's job waits behind it. The Owner is
// released before that job can start, so the job fails with CaptureExpired and get_and_catch gives
// 0.
TEST(RunImpl, WorkOfAnObjectThatDiedBeforeItRanFailsWithCaptureExpired) {
    job_queue running("running", job_queue_type::blocking, 1);
    auto ownerOnRunning = std::make_shared<Owner>(running);
    Signal release;
    auto blocker = running.run_impl([&] { release.wait(); });
    auto f = ownerOnRunning->run_impl([] { return 1; });
    ownerOnRunning.reset();
    release.set();
    blocker.get();
    EXPECT_EQ(get_and_catch<int>(std::move(f)), 0);
    EXPECT_EQ(errcode, ErrorCode::CaptureExpired);
}

// Completing a promise with an already failed future makes the promise's own future ready with
// that failure straight away. Destroying the promise afterwards therefore cannot break it.
TEST(Delegation, AFailedFutureFailsThePromiseBeforeSetValueReturns) {
    auto p = std::make_unique<promise<int>>();
    auto f = p->get_future();
    p->set_value(make_exceptional_future<int>(std::make_exception_ptr(DevioExceptionNotHpp20(nullptr, 0))));
    EXPECT_TRUE(f.get_shared_state()->is_ready());
    p.reset(); // changes nothing
    EXPECT_EQ(code_of_failure(std::move(f)), ErrorCode::NotHpp20);
}

template <typename T>
future_errc future_error_of(future<T> f) {
    try {
        f.get();
    } catch (const future_error& e) {
        return e.code();
    } catch (...) {
        ADD_FAILURE() << "not a future_error";
    }
    return future_errc{};
}

// An empty future returned from run_impl's function, from a pool continuation, or from an inline
// continuation (one emptied by ignore()) fails the result with no_state. In none of the three does
// anything throw at the call that posted the work.
TEST(Delegation, AnEmptyFutureFailsTheResultWithNoStateAndNothingThrowsAtThePoster) {
    future<int> byRunImpl;
    future<void> onThePool;
    future<int> consumedInline;
    ASSERT_NO_THROW(byRunImpl = immediate().run_impl([] { return future<int>(); }, "empty"));
    ASSERT_NO_THROW(onThePool = make_ready_future<int>(1).then([](future<int> x) {
        x.get();
        return future<void>();
    }));
    ASSERT_NO_THROW(consumedInline = make_ready_future<int>(1).on(immediate()).then([](future<int> x) {
        x.get();
        future<int> consumed = make_ready_future<int>(2);
        consumed.ignore();
        return consumed;
    }));
    EXPECT_EQ(future_error_of(std::move(byRunImpl)), future_errc::no_state);
    EXPECT_EQ(future_error_of(std::move(onThePool)), future_errc::no_state);
    EXPECT_EQ(future_error_of(std::move(consumedInline)), future_errc::no_state);

    // Called directly, the refusal leaves the promise as it was.
    promise<int> p;
    auto f = p.get_future();
    EXPECT_THROW(p.set_value(future<int>()), future_error);
    p.set_value(5);
    EXPECT_EQ(f.get(), 5);
}

// The delegating promise is destroyed while its inner future is still pending. The outer future
// still waits for the inner one and then takes its value, 9.
TEST(Delegation, ADelegatedPromiseDestroyedEarlyBreaksNothing) {
    promise<int> inner;
    future<int> outer;
    {
        promise<int> p;
        outer = p.get_future();
        p.set_value(inner.get_future());
    }
    EXPECT_FALSE(outer.get_shared_state()->is_ready());
    inner.set_value(9);
    EXPECT_EQ(outer.get(), 9);
}

// The inner promise is destroyed without a value, so the outer future fails with a future_error
// instead of waiting forever.
TEST(Delegation, ABrokenInnerPromiseBreaksTheOuterOne) {
    promise<void> p;
    auto f = p.get_future();
    {
        promise<void> inner;
        p.set_value(inner.get_future());
    }
    EXPECT_THROW(f.get(), future_error);
}

// The long chains run on a thread with a small stack: completing one link inside another costs a
// kilobyte or more of stack a link, so a chain of this length would overflow it many times over,
// while the chain stays short enough to be quick under the sanitizers.
constexpr int kLongChain = 10'000;
// A 512 KiB stack, far less than a chain of kLongChain links would need if each link completed
// inside the previous one.
constexpr std::size_t kSmallStackBytes = 512 * 1024;

// Creates one pthread with the small stack, runs `body` on it and joins it. Passing `body` by
// address is valid because the join happens before this function returns. The attributes are
// destroyed before the creation result is checked, so they are freed even when creation fails.
void run_on_small_stack(const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStackBytes), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* run) -> void* {
            (*static_cast<const std::function<void()>*>(run))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

// Each link's promise is completed with the previous outermost future, so the final `outermost`
// rests on 10,000 pending delegations. Completing the innermost promise must carry the value, 7,
// or the NoResponse failure out through every link without overflowing the small stack.
TEST(Delegation, ALongChainOfPendingDelegationsCompletesFromItsInnermostFuture) {
    run_on_small_stack([] {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(fails ? "failure" : "value");
            promise<int> innermost;
            future<int> outermost = innermost.get_future();
            for (int i = 0; i < kLongChain; ++i) {
                promise<int> link;
                auto next = link.get_future();
                link.set_value(std::move(outermost));
                outermost = std::move(next);
            }
            if (fails) {
                innermost.set_exception(std::make_exception_ptr(DevioExceptionNoResponse(nullptr, 0)));
                EXPECT_EQ(code_of_failure(std::move(outermost)), ErrorCode::NoResponse);
            } else {
                innermost.set_value(7);
                EXPECT_EQ(outermost.get(), 7);
            }
        }
    });
}

// Sends a packet per acknowledgement, as a firmware transfer does: each step's continuation returns
// the future of the rest of the transfer.
class PacketLoop {
public:
    // Each step makes a new in-flight promise. Once that promise is acknowledged, the step's
    // continuation returns the future of the next step, or a ready future holding kLongChain after
    // the last packet. For example, packet 9999 gives 9999 + 1 == 10000, so the chain ends there.
    future<int> send_from(int packet) {
        m_inFlight = std::make_shared<promise<void>>();
        return m_inFlight->get_future().on(immediate()).then([this, packet](future<void> acked) {
            acked.get();
            return packet + 1 == kLongChain ? make_ready_future<int>(kLongChain) : send_from(packet + 1);
        });
    }
    // With the immediate executor, set_value runs the continuation inline, and that continuation
    // calls send_from, which replaces m_inFlight. Moving the promise out first keeps it alive
    // until its own set_value has returned.
    void acknowledge() {
        auto acked = std::move(m_inFlight);
        acked->set_value();
    }

private:
    std::shared_ptr<promise<void>> m_inFlight;
};

// Each acknowledge() runs the next step inline and builds one more delegation. After 10,000
// acknowledgements the transfer completes with kLongChain.
TEST(Delegation, ALoopThatReturnsAFuturePerStepCompletesAfterItsLastStep) {
    run_on_small_stack([] {
        PacketLoop loop;
        auto transfer = loop.send_from(0);
        for (int i = 0; i < kLongChain; ++i) {
            loop.acknowledge();
        }
        EXPECT_EQ(transfer.get(), kLongChain);
    });
}

// make_exceptional_future<void, DevioException> stores the failure as the given base type. The
// test expects it to be caught only as DevioException, with NotConnected still its code.
TEST(ReadyFutures, HoldTheirValueOrTheExceptionAsTheGivenType) {
    EXPECT_EQ(make_ready_future<std::string>("abc").get(), "abc");
    auto f = make_exceptional_future<void, DevioException>(DevioExceptionNotConnected(nullptr, 0));
    try {
        f.get();
        ADD_FAILURE() << "no exception";
    } catch (const DevioExceptionNotConnected&) {
        ADD_FAILURE() << "caught as the subclass";
    } catch (const DevioException& e) {
        EXPECT_EQ(e.status().code(), ErrorCode::NotConnected);
    }
}

// A stale NoResponse is placed in the record first. A successful get_and_catch resets the code to
// Success, the text to null and the system value to 0. A failed one fills all three from the
// exception and returns the default value, 0.
TEST(GetAndCatch, ResetsTheLastErrorThenFillsIt) {
    ErrorStatus(ErrorCode::NoResponse, "stale", 4).extract();
    EXPECT_TRUE(get_and_catch(make_ready_future<int>(1).then([](future<int> x) { x.get(); })));
    EXPECT_EQ(errcode, ErrorCode::Success);
    EXPECT_EQ(errcode_str, nullptr);
    EXPECT_EQ(errcode_sys, 0u);

    EXPECT_EQ(get_and_catch<unsigned int>(make_exceptional_future<unsigned int>(
                  DevioExceptionFactory::create(ErrorStatus(ErrorCode::NotConnected, "gone", 2)))),
              0u);
    EXPECT_EQ(errcode, ErrorCode::NotConnected);
    EXPECT_STREQ(errcode_str, "gone");
    EXPECT_EQ(errcode_sys, 2u);
}

// A future_error from a broken promise or an empty future is not turned into an error code. It is
// thrown on to the caller, and the record has still been reset to Success first.
TEST(GetAndCatch, OtherFailuresPassToTheCallerWithTheRecordReset) {
    ErrorStatus(ErrorCode::NoResponse).extract();
    future<int> broken;
    {
        promise<int> dropped;
        broken = dropped.get_future();
    }
    EXPECT_THROW(get_and_catch<int>(std::move(broken)), future_error);
    EXPECT_EQ(errcode, ErrorCode::Success);
    EXPECT_THROW(get_and_catch(future<void>()), future_error);
}

// Both futures share one ready state. get_and_catch copies the value, so it can be read
// repeatedly, while read.get() moves it out, and after that the next get_and_catch sees an empty
// string.
TEST(GetAndCatch, CopiesTheValueWhereGetMovesIt) {
    promise<std::string> p;
    p.set_value("kept");
    auto bridged = p.get_future();
    auto read = p.get_future();
    EXPECT_EQ(get_and_catch<std::string>(std::move(bridged)), "kept");
    EXPECT_EQ(get_and_catch<std::string>(std::move(bridged)), "kept"); // neither consumed nor emptied
    EXPECT_EQ(read.get(), "kept");
    EXPECT_EQ(get_and_catch<std::string>(std::move(bridged)), ""); // get() moved the value out
}

} // namespace continuation_test
} // namespace devio
