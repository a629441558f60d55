/*
 * Tests devio::Producer<Ping> subscription and delivery. Each test subscribes Recorder objects
 * with an executor (inline, a job_queue weakref, or an empty one), produces Pings through ping(),
 * and compares the shared Deliveries log with the expected order. OrderedPair fixes which recorder
 * is served first, since the expected orders rely on the producer serving its table in ascending
 * Ping* address. CountingProducer records the subscription count seen inside each hook, so tests
 * can tell how often the hooks ran. The cases cover snapshot delivery, duplicate subscriptions,
 * subscribers destroyed while a job is queued, exceptions from subscribers, an empty executor,
 * producer lifetime and null or unknown arguments.
 */
#include "devio/Source/Producer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "devio/Source/DevioException.h"
#include "devio/Source/JobQueue.h"

namespace producer_test {

using namespace std::chrono_literals;

// Upper bound for every wait on a queue thread; only a delivery that never comes reaches it, so a
// hang fails the test instead of blocking.
constexpr auto kBound = 10s;

// A small event kind of our own.
class Ping {
public:
    // The default body does nothing, so a produced Ping calls it harmlessly on any subscriber that
    // does not override it.
    virtual void onPing(int /*value*/) {}
    virtual ~Ping() = default;
};

// Thread-safe log of deliveries shared by the subscribers of one test; it outlives them.
class Deliveries {
public:
    // Appends under the mutex and wakes waiters, because queue threads add entries while the test
    // thread reads or waits.
    void add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Returns false if the entry has not appeared within kBound. The predicate is checked before
    // the first sleep, so an entry added before the call counts too.
    bool wait_for(const std::string& entry) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] {
            return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// Logs "<name> <value>" for each Ping and then runs reaction. Tests set reaction to change the
// subscription table or to throw in the middle of a delivery.
class Recorder : public devio::Subscriber<Ping>, public std::enable_shared_from_this<Recorder> {
public:
    Recorder(std::string name, Deliveries& deliveries) : m_name(std::move(name)), m_deliveries(deliveries) {}
    void onPing(int value) override {
        m_deliveries.add(m_name + " " + std::to_string(value));
        if (reaction) {
            reaction(value);
        }
    }
    const std::string& name() const { return m_name; }
    // Empty by default, so a Recorder only logs.
    std::function<void(int)> reaction;

private:
    std::string m_name;
    Deliveries& m_deliveries;
};

// Each hook stores subscriptions_total() as seen inside it. A single subscribe therefore leaves
// totals_at_subscribe at {1}: the count already includes the new subscriber when the hook runs.
class CountingProducer : public devio::Producer<Ping> {
public:
    void on_subscribe(Ping*) override { totals_at_subscribe.push_back(subscriptions_total()); }
    void on_unsubscribe(Ping*) override { totals_at_unsubscribe.push_back(subscriptions_total()); }
    std::vector<int> totals_at_subscribe;
    std::vector<int> totals_at_unsubscribe;
};

// An executor that runs each job on the calling thread, so every inline delivery has finished
// before produce returns.
devio::safe_executor inline_executor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

// Binds value into a call of onPing for each subscriber; the string is the name the delivery job
// carries.
void ping(devio::Producer<Ping>& producer, int value) {
    producer.produce(std::bind(&Ping::onPing, std::placeholders::_1, value), "Test::Ping::onPing");
}

// Two recorders, the first at the lower address, since a producer serves its table in address order.
struct OrderedPair {
    std::shared_ptr<Recorder> low;
    std::shared_ptr<Recorder> high;
    OrderedPair(Deliveries& deliveries) {
        auto a = std::make_shared<Recorder>("a", deliveries);
        auto b = std::make_shared<Recorder>("b", deliveries);
        // The recorders are compared as Ping*, the pointer form the producer's hooks receive, so
        // low and high match the producer's serving order.
        if (static_cast<Ping*>(b.get()) < static_cast<Ping*>(a.get())) {
            std::swap(a, b);
        }
        low = a;
        high = b;
    }
};

// Event 1 is served from the table as it was when produced. high still gets 1 although low
// unsubscribes it mid-delivery, and late, subscribed at the same moment, does not. Event 2 uses
// the changed table: low and late, without high.
TEST(Producer, DeliversFromTheSnapshotTakenWhenProducing) {
    Deliveries deliveries;
    auto producer = std::make_shared<devio::Producer<Ping>>();
    OrderedPair pair(deliveries);
    auto late = std::make_shared<Recorder>("late", deliveries);
    pair.low->subscribe(producer, inline_executor());
    pair.high->subscribe(producer, inline_executor());
    // While the event is on its way, the first subscriber changes the table.
    pair.low->reaction = [&](int value) {
        if (value == 1) {
            late->subscribe(producer, inline_executor());
            pair.high->unsubscribe(producer);
        }
    };
    ping(*producer, 1);
    ping(*producer, 2);
    const std::string low = pair.low->name();
    const std::string high = pair.high->name();
    std::vector<std::string> expected = {low + " 1", high + " 1", low + " 2", "late 2"};
    // late is ordered against low only by address. If late has the lower address, "late 2"
    // precedes the low recorder's entry, so the last two expectations swap.
    if (static_cast<Ping*>(late.get()) < static_cast<Ping*>(pair.low.get())) {
        std::swap(expected[2], expected[3]);
    }
    EXPECT_EQ(deliveries.entries(), expected);
}

// Four subscriptions of one recorder, by both routes, count as one. The hook runs once, and the
// executor of the first one (inline) is kept, which the synchronous "r 7" proves. The two
// unsubscribes likewise run the unsubscribe hook once, seeing 0.
TEST(Producer, DuplicateSubscriptionKeepsTheFirstExecutorAndRunsTheHookOnce) {
    Deliveries deliveries;
    auto producer = std::make_shared<CountingProducer>();
    auto recorder = std::make_shared<Recorder>("r", deliveries);
    devio::job_queue queue("test queue", devio::job_queue_type::nonblocking, 1);
    const auto on_queue = queue.weakref(recorder);

    producer->manual_subscribe(recorder.get(), inline_executor());
    producer->manual_subscribe(recorder.get(), on_queue);
    recorder->subscribe(producer, on_queue);
    recorder->subscribe(producer, on_queue);
    EXPECT_EQ(producer->subscriptions_total(), 1);
    EXPECT_EQ(producer->totals_at_subscribe, std::vector<int>{1});

    // Inline: delivered before produce returns.
    ping(*producer, 7);
    EXPECT_EQ(deliveries.entries(), std::vector<std::string>{"r 7"});

    recorder->unsubscribe(producer);
    producer->manual_unsubscribe(recorder.get());
    EXPECT_EQ(producer->subscriptions_total(), 0);
    EXPECT_EQ(producer->totals_at_unsubscribe, std::vector<int>{0});
}

TEST(Producer, SubscriberDestroyedBeforeItsJobRunsIsSkipped) {
    Deliveries deliveries;
    auto producer = std::make_shared<devio::Producer<Ping>>();
    devio::job_queue queue("test queue", devio::job_queue_type::blocking, 1);
    auto doomed = std::make_shared<Recorder>("doomed", deliveries);
    auto survivor = std::make_shared<Recorder>("survivor", deliveries);
    // Both recorders deliver through one one-thread blocking queue; each weakref is tied to its
    // own recorder's lifetime.
    doomed->subscribe(producer, queue.weakref(doomed));
    survivor->subscribe(producer, queue.weakref(survivor));

    // Hold the queue's one thread so both deliveries wait behind it.
    std::promise<void> release;
    auto released = release.get_future().share();
    auto invoker = devio::job::invoker::create();
    // The gate job occupies the only thread until release is set, so both deliveries from the ping
    // below are still queued when doomed is destroyed.
    queue.run_job(devio::job([released] { released.wait(); }, invoker, "gate"));
    ping(*producer, 3);
    doomed.reset();
    release.set_value();
    // The sentinel is posted after both deliveries, so once it is logged, any delivery for doomed
    // would already show in the log.
    queue.run_job(devio::job([&] { deliveries.add("sentinel"); }, devio::job::invoker::create(), "sentinel"));

    ASSERT_TRUE(deliveries.wait_for("sentinel"));
    EXPECT_EQ(deliveries.entries(), (std::vector<std::string>{"survivor 3", "sentinel"}));
}

// A DevioExceptionNoResponse or executor_error thrown by low is swallowed, so high still gets
// events 1 and 2. The runtime_error for event 3 leaves produce and ends that delivery before high
// is reached.
TEST(Producer, InlineSubscriberFailuresOfTheLibraryAreSwallowedOthersReachTheProducer) {
    Deliveries deliveries;
    auto producer = std::make_shared<devio::Producer<Ping>>();
    OrderedPair pair(deliveries);
    pair.low->subscribe(producer, inline_executor());
    pair.high->subscribe(producer, inline_executor());

    pair.low->reaction = [](int value) {
        if (value == 1) {
            throw devio::DevioExceptionNoResponse("no answer", 0);
        }
        if (value == 2) {
            throw devio::executor_error(devio::executor_errc::capture_expired);
        }
        throw std::runtime_error("subscriber failed");
    };
    ping(*producer, 1);
    ping(*producer, 2);
    EXPECT_THROW(ping(*producer, 3), std::runtime_error);
    // The higher subscriber got the first two events but missed the third.
    const std::string low = pair.low->name();
    const std::string high = pair.high->name();
    EXPECT_EQ(deliveries.entries(),
              (std::vector<std::string>{low + " 1", high + " 1", low + " 2", high + " 2", low + " 3"}));
}

// The default-constructed safe_executor fails only low's delivery; high's inline delivery still
// happens, giving exactly one entry.
TEST(Producer, EmptyExecutorFailsOnlyThatSubscribersDelivery) {
    Deliveries deliveries;
    auto producer = std::make_shared<devio::Producer<Ping>>();
    OrderedPair pair(deliveries);
    pair.low->subscribe(producer, devio::safe_executor());
    pair.high->subscribe(producer, inline_executor());
    ping(*producer, 4);
    EXPECT_EQ(deliveries.entries().size(), 1u);
}

// The delivery job queued behind the gate still runs after the producer is destroyed, so a queued
// delivery does not need its producer alive.
TEST(Producer, JobsPostedBeforeTheProducerDiesStillDeliver) {
    Deliveries deliveries;
    auto producer = std::make_shared<devio::Producer<Ping>>();
    devio::job_queue queue("test queue", devio::job_queue_type::blocking, 1);
    auto recorder = std::make_shared<Recorder>("r", deliveries);
    recorder->subscribe(producer, queue.weakref(recorder));
    std::promise<void> release;
    auto released = release.get_future().share();
    queue.run_job(devio::job([released] { released.wait(); }, devio::job::invoker::create(), "gate"));
    ping(*producer, 5);
    producer.reset();
    release.set_value();
    EXPECT_TRUE(deliveries.wait_for("r 5"));
}

// At the end of its scope the recorder unsubscribes from kept, whose hook sees 0, and passes over
// gone, which no longer exists.
TEST(Producer, SubscriberLeavesOnlyLiveProducersWhenDestroyed) {
    Deliveries deliveries;
    auto kept = std::make_shared<CountingProducer>();
    auto gone = std::make_shared<CountingProducer>();
    {
        Recorder recorder("r", deliveries);
        recorder.subscribe(kept, inline_executor());
        recorder.subscribe(gone, inline_executor());
        gone.reset();
    }
    EXPECT_EQ(kept->subscriptions_total(), 0);
    EXPECT_EQ(kept->totals_at_unsubscribe, std::vector<int>{0});
}

TEST(Producer, NullProducerAndUnknownSubscriberAreIgnored) {
    Deliveries deliveries;
    auto producer = std::make_shared<CountingProducer>();
    Recorder recorder("r", deliveries);
    // Subscribing to or unsubscribing from a null producer, and unsubscribing a recorder that
    // never subscribed, run neither hook.
    recorder.subscribe(nullptr, inline_executor());
    recorder.unsubscribe(nullptr);
    recorder.unsubscribe(producer);
    producer->manual_unsubscribe(&recorder);
    EXPECT_TRUE(producer->totals_at_unsubscribe.empty());
    ping(*producer, 6); // no subscribers: nothing happens
    EXPECT_TRUE(deliveries.entries().empty());
}

} // namespace producer_test
