// The library facade: one manager made on first need, the answers without one, the shutdown that
// keeps the facade shut, reset from anywhere, and subscriptions that land at the manager.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/cdevio_impl.h"
#include "support/DevioTraceCapture.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/InMemoryHidLayer.h"
#include "support/NamingExecutor.h"

namespace cdevio_impl_test {

using devio::CDevio;
using devio::ConfigItem;
using devio::ErrorCode;
using devio::IIDeviceManager;
using devio::Producer;
using testsupport::eventually;
using testsupport::kEventBound;

// Logs each active-state announcement as "active" or "inactive", in the order it was delivered.
class ActiveRecorder : public IIDeviceManager::ActiveChanged {
public:
    void onActiveChanged(bool active) override { log.add(active ? "active" : "inactive"); }
    testsupport::EventLog log;
};

// Keeps every device announced as arrived. The mutex guards the list because announcements may
// come on a thread other than the test's while the test reads it.
class ArrivalRecorder : public devio::Subscriber<IIDeviceManager::ArrivalRemoval> {
public:
    void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override {
        std::lock_guard lock(m_mutex);
        m_arrived.push_back(std::move(device));
    }
    // Returns a copy taken under the lock, so the caller can inspect it while more arrivals come
    // in.
    std::vector<std::shared_ptr<devio::IDevice>> arrived() {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<devio::IDevice>> m_arrived; // m_mutex
};

class UnreportedRecorder : public IIDeviceManager::UnreportedError {
public:
    // Keeps only the context text of each report.
    void onUnreportedError(const char* context, ErrorCode, const char*, unsigned long) override { log.add(context); }
    testsupport::EventLog log;
};

class SentryRecorder : public IIDeviceManager::SentryEvent {
public:
    // Keeps only the text of each event.
    void onSentryEvent(Severity, Category, std::string text, bool) override { log.add(text); }
    testsupport::EventLog log;
};

// Holds the manager's one job thread until released, so that its shutdown cannot finish.
class QueueGate {
public:
    // Posts a job that signals it has started and then blocks on m_open. The constructor waits for
    // that signal, so once it returns, the queue's thread is taken. The job holds its own copy of
    // the shared_future.
    explicit QueueGate(devio::executor queue) {
        auto opened = m_open.get_future().share();
        queue.run_impl([opened, this] {
            m_entered.set_value();
            opened.wait();
        }, "test gate");
        m_entered.get_future().wait();
    }
    // Opening on destruction lets the blocked job, and anything queued behind it, go on.
    ~QueueGate() { open(); }
    void open() {
        // A promise's value may be set only once, so the flag lets open() be called early and
        // again from the destructor.
        if (!m_opened) {
            m_opened = true;
            m_open.set_value();
        }
    }

private:
    std::promise<void> m_open;
    std::promise<void> m_entered;
    bool m_opened = false;
};

class CDevioTest : public ::testing::Test {
protected:
    // Taken down from a thread other than its own, a manager has ended when the call returns.
    ~CDevioTest() override {
        // The reset takes down any manager the test left. Since it runs on the test's thread,
        // every manager remembered during the test must already be expired.
        reset();
        for (const auto& manager : managers) {
            EXPECT_TRUE(manager.expired());
        }
    }

    void shutdown() {
        // Remembered before the call, because afterwards the facade no longer hands out the
        // manager it had.
        remember();
        facade.shutdown();
    }
    void reset() {
        remember();
        facade.reset();
    }
    void remember() {
        // get_existing_impl only looks, so remembering never makes a manager.
        if (auto manager = facade.get_existing_impl()) {
            managers.push_back(manager);
        }
    }

    // The in-memory HID layer installed for the tests; the device test adds its node through this
    // reference.
    testsupport::InMemoryHidLayer& layer = testsupport::InMemoryHidLayer::installed();
    CDevio facade;
    // Weak, so keeping the record does not keep any manager alive.
    std::vector<std::weak_ptr<devio::IDeviceManager>> managers;
};

// One value per kind of answer an operation can give. Value stands for anything unexpected, so a
// wrong answer shows up as a mismatch.
enum class Answer { Value, Throws72, Failed72, Empty, False, True, Nothing };

// Failed72 only when the future fails with a DevioExceptionShuttingDown whose code is
// ShuttingDown. A normal result, or that exception with another code, gives Value, and any other
// exception escapes to the test.
template <typename T>
Answer failed_future(devio::future<T> result) {
    try {
        result.get();
    } catch (const devio::DevioExceptionShuttingDown& failure) {
        return failure.status().code() == ErrorCode::ShuttingDown ? Answer::Failed72 : Answer::Value;
    }
    return Answer::Value;
}

// Stricter than failed_future: the thrown status must also carry no text and system code 0.
Answer thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const devio::DevioExceptionShuttingDown& failure) {
        return failure.status().code() == ErrorCode::ShuttingDown && failure.status().str() == nullptr &&
                       failure.status().sys() == 0
                   ? Answer::Throws72
                   : Answer::Value;
    }
    return Answer::Value;
}

devio::safe_executor inline_executor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

Answer boolean(bool value) {
    return value ? Answer::True : Answer::False;
}

TEST_F(CDevioTest, AfterShutdownEveryOperationGivesItsOwnAnswerWithoutAManager) {
    struct Row {
        const char* name;
        Answer expected;
        std::function<Answer(CDevio&)> call;
    };
    // Each row names one facade operation and the answer it must give once the facade is shut.
    // Async calls give a failed future, and calls returning a value throw. The others answer empty
    // or false, except set_active, which answers true, and the two reporting calls, which answer
    // nothing.
    const Row rows[] = {
        {"shutdown_async", Answer::Failed72, [](CDevio& f) { return failed_future(f.shutdown_async()); }},
        {"devices_async", Answer::Failed72, [](CDevio& f) { return failed_future(f.devices_async()); }},
        {"devices_on_bus_async", Answer::Failed72,
         [](CDevio& f) { return failed_future(f.devices_on_bus_async(nullptr)); }},
        {"set_persistent_data_directory_async", Answer::Failed72,
         [](CDevio& f) { return failed_future(f.set_persistent_data_directory_async("/tmp/x")); }},
        {"swid()", Answer::Throws72, [](CDevio& f) { return thrown([&f] { f.swid(); }); }},
        {"swid(n)", Answer::Throws72, [](CDevio& f) { return thrown([&f] { f.swid(3); }); }},
        {"config_default", Answer::Throws72,
         [](CDevio& f) { return thrown([&f] { f.config_default(ConfigItem::Usb); }); }},
        {"config_get", Answer::Throws72, [](CDevio& f) { return thrown([&f] { f.config_get(ConfigItem::Usb); }); }},
        {"config_set_async", Answer::Failed72,
         [](CDevio& f) { return failed_future(f.config_set_async(ConfigItem::Usb, true)); }},
        {"config_add_verrin_device", Answer::Throws72,
         [](CDevio& f) { return thrown([&f] { f.config_add_verrin_device({}).ignore(); }); }},
        {"config_get_verrin_devices", Answer::Throws72,
         [](CDevio& f) { return thrown([&f] { f.config_get_verrin_devices(); }); }},
        {"is_active", Answer::Throws72, [](CDevio& f) { return thrown([&f] { f.is_active(); }); }},
        {"set_active_async", Answer::Failed72, [](CDevio& f) { return failed_future(f.set_active_async(false)); }},
        {"report_unreported_error", Answer::Nothing,
         [](CDevio& f) {
             f.report_unreported_error("here");
             return Answer::Nothing;
         }},
        {"sentry_event", Answer::Nothing,
         [](CDevio& f) {
             f.sentry_event({}, {}, "text", false);
             return Answer::Nothing;
         }},
        {"devices", Answer::Empty, [](CDevio& f) { return f.devices().empty() ? Answer::Empty : Answer::Value; }},
        {"devices_on_bus", Answer::Empty,
         [](CDevio& f) { return f.devices_on_bus(nullptr).empty() ? Answer::Empty : Answer::Value; }},
        {"persistent_data_directory", Answer::False,
         [](CDevio& f) { return boolean(f.persistent_data_directory("/tmp/x")); }},
        {"set_active", Answer::True, [](CDevio& f) { return boolean(f.set_active(false)); }},
        {"config_default(out)", Answer::False,
         [](CDevio& f) {
             bool value = true;
             const bool result = f.config_default(ConfigItem::Usb, &value);
             // The out-parameter starts true. A call that writes false into it answers Value, so
             // an answer of False also shows the out-parameter was left alone.
             return value ? boolean(result) : Answer::Value;
         }},
        {"config_get(out)", Answer::False,
         [](CDevio& f) {
             bool value = true;
             const bool result = f.config_get(ConfigItem::Usb, &value);
             return value ? boolean(result) : Answer::Value;
         }},
        {"config_set", Answer::False, [](CDevio& f) { return boolean(f.config_set(ConfigItem::Usb, true)); }},
        {"to manager", Answer::Empty,
         [](CDevio& f) {
             const std::shared_ptr<devio::IDeviceManager> manager = f;
             return manager ? Answer::Value : Answer::Empty;
         }},
        {"to arrival producer", Answer::Empty,
         [](CDevio& f) {
             const std::shared_ptr<Producer<IIDeviceManager::ArrivalRemoval>> producer = f;
             return producer ? Answer::Value : Answer::Empty;
         }},
        {"to sentry producer", Answer::Empty,
         [](CDevio& f) {
             const std::shared_ptr<Producer<IIDeviceManager::SentryEvent>> producer = f;
             return producer ? Answer::Value : Answer::Empty;
         }},
    };
    // Makes sure a manager exists, so the shutdown below takes a live one down.
    ASSERT_NE(facade.getimpl(), nullptr);
    shutdown();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Leaves a sentinel error on the thread (DynamicLinkError with text and system code 77),
        // so each row shows whether it wrote its own.
        devio::ErrorStatus(ErrorCode::DynamicLinkError, "sentinel", 77).extract();
        EXPECT_EQ(row.call(facade), row.expected);
        // The two reporting calls must leave the sentinel in place; every other row must replace
        // it with ShuttingDown and system code 0.
        if (row.expected == Answer::Nothing) {
            EXPECT_EQ(devio::errcode, ErrorCode::DynamicLinkError); // no manager was sought
        } else {
            EXPECT_EQ(devio::errcode, ErrorCode::ShuttingDown);
            EXPECT_EQ(devio::errcode_sys, 0u);
        }
    }
    // A subscription finds no manager to land at, and none is made for it.
    ActiveRecorder active;
    facade.manual_subscribe(&active, inline_executor());
    EXPECT_EQ(devio::errcode, ErrorCode::ShuttingDown);
    // The facade stays shut for good.
    EXPECT_EQ(facade.get_existing_impl(), nullptr);
}

TEST_F(CDevioTest, WithAManagerCallsAreForwardedAndSetActiveStillAnswersTrue) {
    ActiveRecorder recorder;
    facade.manual_subscribe(&recorder, inline_executor());
    EXPECT_TRUE(facade.set_active(false));
    EXPECT_FALSE(facade.is_active());
    EXPECT_TRUE(facade.set_active(true));
    // The announcements can arrive after set_active returns, so the log is polled; they must come
    // as inactive, then active.
    EXPECT_TRUE(eventually([&] { return recorder.log.count() == 2; }));
    EXPECT_EQ(recorder.log.events(), (std::vector<std::string>{"inactive", "active"}));

    EXPECT_TRUE(facade.config_set(ConfigItem::GenericCache, true));
    bool value = false;
    EXPECT_TRUE(facade.config_get(ConfigItem::GenericCache, &value));
    EXPECT_TRUE(value);
    // swid is set with an argument and read back without one.
    facade.swid(4);
    EXPECT_EQ(facade.swid(), 4u);
    facade.manual_unsubscribe(&recorder);
    ASSERT_TRUE(facade.set_active(true)); // announced again, to nobody here
    EXPECT_TRUE(facade.is_active());
    // The unsubscribed recorder hears nothing more.
    EXPECT_EQ(recorder.log.count(), 2u);
}

TEST_F(CDevioTest, ConcurrentFirstCallsShareOneManager) {
    constexpr int kThreads = 8;
    // Every thread blocks on the shared future and starts at the same moment, so their first calls
    // race to make the manager.
    std::promise<void> start;
    const auto started = start.get_future().share();
    // Each thread writes only its own slot, and all joins come before any read.
    std::vector<std::shared_ptr<devio::IDeviceManager>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            started.wait();
            // Even threads get the manager through the conversion to shared_ptr. Odd ones call
            // swid(), which must have made it by the time get_existing_impl looks, since that call
            // only looks.
            if (i % 2 == 0) {
                seen[i] = facade;
            } else {
                facade.swid();
                seen[i] = facade.get_existing_impl();
            }
        });
    }
    start.set_value();
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (const auto& manager : seen) {
        // Every thread, whichever call it made, saw the same single manager.
        EXPECT_EQ(manager, seen[0]);
    }
}

TEST_F(CDevioTest, ReportingAndUnsubscribingMakeNoManager) {
    const testsupport::DevioTraceCapture trace(2);
    ArrivalRecorder arrivals;
    // Leaves a Failure on the thread, so the report has an error to carry.
    devio::ErrorStatus(ErrorCode::Failure).extract();
    facade.report_unreported_error("nowhere");
    facade.sentry_event({}, {}, "text", true);
    facade.manual_unsubscribe(&arrivals);
    // None of the three calls made a manager; each left a "skipping" line in the trace instead.
    EXPECT_EQ(facade.get_existing_impl(), nullptr);
    const std::string text = trace.text();
    for (const char* line : {"skipping CDevio::report_unreported_error", "skipping CDevio::sentry_event",
                             "skipping CDevio::manual_unsubscribe"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("creating cdevio DeviceManager"), std::string::npos);
}

TEST_F(CDevioTest, ReportingCallsReachTheManagersSubscribers) {
    UnreportedRecorder unreported;
    SentryRecorder sentry;
    facade.manual_subscribe(&unreported, inline_executor());
    facade.manual_subscribe(&sentry, inline_executor());
    devio::ErrorStatus(ErrorCode::Failure).extract();
    facade.report_unreported_error("here");
    facade.sentry_event({}, {}, "what happened", false);
    // The recorders are read at once, without polling: with the inline executor, both reports have
    // reached them before the calls return.
    EXPECT_EQ(unreported.log.events(), std::vector<std::string>{"here"});
    EXPECT_EQ(sentry.log.events(), std::vector<std::string>{"what happened"});
}

TEST_F(CDevioTest, WithoutAManagerTheInternalQueueRunsJobsAtOnceOnTheCaller) {
    shutdown();
    std::thread::id ran_on;
    // Once shut, the queue runs the job inside run_impl, so ran_on can be read straight after the
    // call.
    facade.internal_job_queue().run_impl([&ran_on] { ran_on = std::this_thread::get_id(); }, "inline");
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(CDevioTest, ASecondSubscriptionKeepsTheFirstExecutorAndRunsTheHookOnce) {
    const testsupport::DevioTraceCapture trace(2);
    // Each NamingExecutor records the names of the jobs it runs, which shows which subscription
    // delivered an announcement.
    auto first = std::make_shared<testsupport::NamingExecutor>();
    auto second = std::make_shared<testsupport::NamingExecutor>();
    ActiveRecorder active;
    facade.manual_subscribe(&active, devio::safe_executor(first));
    // The same subscriber again, with another executor: the first subscription stays as it was.
    facade.manual_subscribe(&active, devio::safe_executor(second));
    ASSERT_TRUE(facade.set_active(false));
    ASSERT_TRUE(eventually([&] { return active.log.count() == 1; }));
    // Only the first executor ran the announcement.
    EXPECT_EQ(first->names(), std::vector<std::string>{"DeviceManager::ActiveChanged::onActiveChanged"});
    EXPECT_TRUE(second->names().empty());

    // Subscribed through the producer the facade hands out, as the application does.
    ArrivalRecorder arrivals;
    std::shared_ptr<Producer<IIDeviceManager::ArrivalRemoval>> producer = facade;
    ASSERT_NE(producer, nullptr);
    producer->manual_subscribe(&arrivals, devio::safe_executor(first));
    // Subscribing the same recorder again through the facade still leaves one subscription, and a
    // single unsubscribe removes it.
    facade.manual_subscribe(&arrivals, devio::safe_executor(second));
    EXPECT_EQ(producer->subscriptions_total(), 1);
    facade.manual_unsubscribe(&arrivals);
    EXPECT_EQ(producer->subscriptions_total(), 0);
    producer.reset();
    reset();
    const std::string text = trace.text();
    const std::string hook = "on_subscribe ArrivalRemoval"; // the manager's arrival hook
    std::size_t hooks = 0;
    // Counts every occurrence; each search resumes one past the last match.
    for (auto at = text.find(hook); at != std::string::npos; at = text.find(hook, at + 1)) {
        ++hooks;
    }
    // The arrival hook ran once for the two subscribe calls.
    EXPECT_EQ(hooks, 1u);
}

TEST_F(CDevioTest, DuringShutdownOtherThreadsGetNoManagerAndNoSecondIsMade) {
    // Weak, so the test's own record does not keep the manager alive.
    std::weak_ptr<devio::IDeviceManager> first = facade.getimpl();
    // The gate takes the internal queue's thread, so the shutdown started next drops the manager
    // from the facade but cannot finish.
    auto gate = std::make_unique<QueueGate>(facade.internal_job_queue());
    auto shutting = std::async(std::launch::async, [this] { facade.shutdown(); });
    // Once the shutdown has begun, getimpl refuses on this thread and sets errcode.
    ASSERT_TRUE(eventually([&] { return facade.getimpl() == nullptr; }));
    EXPECT_EQ(devio::errcode, ErrorCode::ShuttingDown);
    EXPECT_TRUE(facade.devices().empty());
    EXPECT_EQ(devio::errcode, ErrorCode::ShuttingDown);
    EXPECT_FALSE(facade.config_set(ConfigItem::Usb, true));
    // The refusals made no second manager.
    EXPECT_EQ(facade.get_existing_impl(), nullptr);
    // The old manager's shutdown is still waiting behind the gate.
    EXPECT_EQ(shutting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_FALSE(first.expired());

    // Destroying the gate opens it. The shutdown must then finish within kEventBound, and the old
    // manager must be gone.
    gate.reset();
    ASSERT_EQ(shutting.wait_for(kEventBound), std::future_status::ready);
    EXPECT_EQ(facade.getimpl(), nullptr);
    EXPECT_EQ(devio::errcode, ErrorCode::ShuttingDown);
    EXPECT_TRUE(first.expired());
}

TEST_F(CDevioTest, ResetTakesTheManagerDownAndTheNextCallMakesAFreshOne) {
    struct Case {
        const char* name;
        bool with_manager;
        bool shut_before;
    };
    // Reset must leave no manager and end the old one, whether there was none, a live one or one
    // already shut down. Afterwards the facade makes a fresh manager, even after a shutdown.
    const Case cases[] = {{"no manager", false, false}, {"live", true, false}, {"after shutdown", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<devio::IDeviceManager> old;
        if (c.with_manager) {
            old = facade.getimpl();
            ASSERT_FALSE(old.expired());
        }
        if (c.shut_before) {
            shutdown();
            ASSERT_EQ(facade.getimpl(), nullptr);
        }
        reset();
        EXPECT_EQ(facade.get_existing_impl(), nullptr);
        // In the "no manager" case, old is an empty weak_ptr, which counts as expired.
        EXPECT_TRUE(old.expired());
        ASSERT_NE(facade.getimpl(), nullptr);
        // Leaves the facade without a manager for the next case.
        reset();
    }
}

// The manager's last job may still hold it as its answer arrives: the caller goes on to free what
// the manager's busses use only once the manager has ended.
TEST_F(CDevioTest, ShutdownAndResetEndTheManagerBeforeTheyReturn) {
    constexpr int kRounds = 100;
    // Repeated many times, so a last job still running late gets many chances to hold the manager
    // as reset returns.
    for (int round = 0; round < kRounds; ++round) {
        std::weak_ptr<devio::IDeviceManager> old = facade.getimpl();
        reset();
        ASSERT_TRUE(old.expired()) << "reset, round " << round;
    }
    // A second facade shows the same holds for shutdown.
    CDevio last;
    std::weak_ptr<devio::IDeviceManager> old = last.getimpl();
    last.shutdown();
    EXPECT_TRUE(old.expired());
}

// A caller that keeps the manager is waited for a while only; the manager ends with its last holder.
TEST_F(CDevioTest, AManagerHeldElsewhereIsWaitedForOnlyAWhile) {
    const testsupport::DevioTraceCapture trace(2);
    // The test's own reference keeps the manager alive through the reset.
    auto held = facade.getimpl();
    reset();
    // The reset returned with the manager still held and reported that in the trace.
    EXPECT_NE(trace.text().find("manager still held elsewhere"), std::string::npos);
    std::weak_ptr<devio::IDeviceManager> old = held;
    held.reset();
    // Dropping the last outside reference ends the manager.
    EXPECT_TRUE(old.expired());
}

// A chain of jobs on the manager's queue, each holding the manager while it runs and posting the
// next, as the manager's own continuations do.
class JobChain : public std::enable_shared_from_this<JobChain> {
public:
    // The manager is held weakly, so the chain itself never keeps it alive.
    JobChain(devio::executor queue, std::weak_ptr<devio::IDeviceManager> manager)
        : m_queue(std::move(queue)), m_manager(std::move(manager)) {}
    void post() {
        m_queue.run_impl(
            [self = shared_from_this()] {
                // Each job holds the manager while it runs. Once the manager is gone, the lock
                // fails and no next job is posted, which ends the chain.
                if (const auto held = self->m_manager.lock()) {
                    ++self->ran;
                    self->post();
                }
            },
            "test chain");
    }
    // Atomic, because the queue's thread counts while the test's thread reads.
    std::atomic<int> ran{0};

private:
    const devio::executor m_queue;
    const std::weak_ptr<devio::IDeviceManager> m_manager;
};

// The chain's next job could take the manager between the facade's last look at its holders and
// its release, and end it on the queue's own thread later: the shutdown stops the chain instead,
// and the manager has ended when the call returns.
TEST_F(CDevioTest, AChainOfJobsUnderWayIsStoppedAndTheManagerEndsBeforeTheCallReturns) {
    // Runs once with reset and once with shutdown, each time on a fresh facade.
    for (const bool shut : {false, true}) {
        SCOPED_TRACE(shut ? "shutdown" : "reset");
        CDevio own;
        std::weak_ptr<devio::IDeviceManager> manager = own.getimpl();
        const auto chain = std::make_shared<JobChain>(own.internal_job_queue(), manager);
        chain->post();
        // More than 100 jobs shows the chain is running when it is cut off.
        ASSERT_TRUE(eventually([&] { return chain->ran > 100; }));
        shut ? own.shutdown() : own.reset();
        // Checked at once, without polling: the manager has ended by the time the call returns.
        EXPECT_TRUE(manager.expired());
    }
}

TEST_F(CDevioTest, ResetTracesItsStepsAlsoWithoutAManager) {
    const testsupport::DevioTraceCapture trace(2);
    // No manager was made first, yet the reset still runs through shutdown_async.
    reset();
    const std::string text = trace.text();
    const auto started = text.find("shutdown_async started");
    const auto completed = text.find("shutdown_async completed");
    ASSERT_NE(started, std::string::npos);
    ASSERT_NE(completed, std::string::npos);
    // "started" must come before "completed", and no exception line may appear.
    EXPECT_LT(started, completed);
    EXPECT_EQ(text.find("shutdown_async exception"), std::string::npos);
}

TEST_F(CDevioTest, ShutdownTracesItsStepsInOrderAndEachRefusalAfterwards) {
    const testsupport::DevioTraceCapture trace(2);
    // Makes a manager, so the shutdown has one to take down.
    facade.devices();
    shutdown();
    facade.devices();
    facade.report_unreported_error("after"); // asks for no manager, so no refusal line
    const std::string text = trace.text();
    std::size_t at = 0;
    // The log drops a message's leading "shutdown" under the function of that name.
    for (const char* line : {"creating cdevio DeviceManager", "CDevio::shutdown enter", "_async started",
                             "_async completed", "CDevio::shutdown exit", "retuning nullptr due to shutdown",
                             "skipping CDevio::report_unreported_error"}) {
        // Each line is searched for from where the previous one was found, which checks their
        // order.
        const auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at;
        at = found;
    }
    std::size_t refusals = 0;
    for (auto found = text.find("retuning nullptr"); found != std::string::npos;
         found = text.find("retuning nullptr", found + 1)) {
        ++refusals;
    }
    // Only the devices() call after the shutdown was refused; the shutdown itself and the report
    // add no such line.
    EXPECT_EQ(refusals, 1u);
}

TEST_F(CDevioTest, ResetFromAJobOnTheInternalQueueReturnsWithoutHanging) {
    const testsupport::DevioTraceCapture trace(2);
    std::weak_ptr<devio::IDeviceManager> old = facade.getimpl();
    std::promise<void> done;
    // The reset runs on the manager's own queue thread, from which it cannot wait for that manager
    // to end.
    facade.internal_job_queue().run_impl(
        [this, &done] {
            reset();
            done.set_value();
        },
        "reset from the queue");
    // The job must finish: reset returned on the queue's thread without blocking, though its
    // shutdown_async step traced an exception.
    ASSERT_EQ(done.get_future().wait_for(kEventBound), std::future_status::ready);
    // The manager ends only after the call, so this is polled.
    EXPECT_TRUE(eventually([&] { return old.expired(); }));
    EXPECT_NE(trace.text().find("shutdown_async exception"), std::string::npos);
    // After the reset, the facade hands out a fresh manager.
    EXPECT_NE(facade.getimpl(), nullptr);
}

TEST_F(CDevioTest, ADeviceArrivesThroughTheHandedOutProducerAndItsBatteryIsRead) {
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    // The simulated device offers feature 0x1000, and its battery reports level 70 and critical
    // level 10, the values checked below.
    sim->addFeature(0x1000);
    testsupport::SimBattery battery;
    battery.level = 70;
    battery.critical_level = 10;
    sim->setBattery(battery);
    layer.add_node("/usb/1-1", testsupport::InMemoryHidLayer::hidpp_properties(0xC0DE), sim);

    // As the application starts the library: subscribe, then the switches.
    auto arrivals = std::make_unique<ArrivalRecorder>();
    arrivals->subscribe(facade, inline_executor());
    for (const auto item : {ConfigItem::Usb, ConfigItem::Ombrix, ConfigItem::Ble}) {
        facade.config_set(item, true);
    }
    // A switch that changes the device list brings the buses up anew: the device may come twice.
    std::shared_ptr<devio::IDevice> device;
    ASSERT_TRUE(eventually([&] {
        const auto listed = facade.devices();
        const auto arrived = arrivals->arrived();
        // Waits until exactly one device is listed and the latest arrival is that same object,
        // since an earlier arrival may predate a restart of the buses.
        if (listed.size() != 1 || arrived.empty() || arrived.back() != listed.front()) {
            return false;
        }
        device = listed.front();
        return true;
    }));

    const auto level_status = device->feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    ASSERT_NE(level_status, nullptr) << devio::errstring();
    short level = 0;
    unsigned int critical = 0;
    // Only the critical level is asked for; the other outputs are passed as null.
    ASSERT_TRUE(level_status->GetBatteryCapability(nullptr, nullptr, nullptr, &critical)) << devio::errstring();
    ASSERT_TRUE(level_status->GetBatteryLevelStatus(&level, nullptr, nullptr)) << devio::errstring();
    EXPECT_EQ(level, 70);
    EXPECT_EQ(critical, 10u);

    // At exit the application leaves the producer before it shuts the library down.
    arrivals->unsubscribe(facade);
    shutdown();
    // After the shutdown, devices() answers empty.
    EXPECT_TRUE(facade.devices().empty());
}

using CDevioGlobalDeathTest = ::testing::Test;

TEST(CDevioGlobalDeathTest, AProcessThatUsesTheGlobalAndNeverShutsItDownExitsCleanly) {
    // The threadsafe style runs the child by re-executing the test binary, instead of forking a
    // process that already has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child uses the global facade, subscribes and unsubscribes, then exits without any
    // shutdown. It must end with code 0, whatever it prints.
    EXPECT_EXIT(
        {
            testsupport::InMemoryHidLayer::installed();
            ArrivalRecorder arrivals;
            std::shared_ptr<Producer<IIDeviceManager::ArrivalRemoval>> producer = devio::cdevio;
            producer->manual_subscribe(&arrivals, inline_executor());
            devio::cdevio.config_set(ConfigItem::Usb, true);
            devio::cdevio.devices();
            producer->manual_unsubscribe(&arrivals);
            producer.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace cdevio_impl_test
