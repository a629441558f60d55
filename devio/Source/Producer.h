#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Job.h"

namespace devio {

// Typed event delivery. An event kind E is a small interface whose virtual methods are its events.
// A producer never calls an event method itself: for each event it posts one named job per
// subscriber on the executor that subscriber handed over, and that executor decides when and on
// which thread the method runs. The producer's lock is held only while its table is read or changed,
// never while a job is posted or an event method runs, so event methods and hooks may subscribe,
// unsubscribe or produce again.
template <typename E>
class Producer {
public:
    Producer() = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    // Subscribers are not told; their weak references simply expire.
    virtual ~Producer() = default;

    // A subscriber already present keeps the executor it was first given, and no hook runs.
    virtual void manual_subscribe(E* subscriber, safe_executor executor) {
        {
            std::lock_guard lock(m_mutex);
            if (m_subscribers.count(subscriber) != 0) {
                return;
            }
            m_subscribers[subscriber] = executor;
        }
        on_subscribe(subscriber);
    }

    virtual void manual_unsubscribe(E* subscriber) {
        {
            std::lock_guard lock(m_mutex);
            if (m_subscribers.erase(subscriber) == 0) {
                return;
            }
        }
        on_unsubscribe(subscriber);
    }

    // Posts one job named `name` per subscriber present now, in the table's (address) order. A
    // subscriber added meanwhile misses this event; one removed meanwhile still gets it.
    virtual void produce(std::function<void(E*)> event, std::string name) {
        std::map<E*, executor> snapshot;
        {
            std::lock_guard lock(m_mutex);
            snapshot = m_subscribers;
        }
        for (const auto& [subscriber, subscriber_executor] : snapshot) {
            executor target = subscriber_executor;
            auto invoker = job::invoker::create();
            target.run_job(job(delivery(event, subscriber, invoker), invoker, name));
        }
    }

    virtual std::int32_t subscriptions_total() {
        std::lock_guard lock(m_mutex);
        return static_cast<std::int32_t>(m_subscribers.size());
    }

    // Hooks for the owner, run on the thread that subscribes or unsubscribes, without the lock.
    virtual void on_subscribe(E* /*subscriber*/) {}
    virtual void on_unsubscribe(E* /*subscriber*/) {}

private:
    // The body runs the event only through the invoker, so the executors' checks come first. An
    // executor's refusal and the library's own failures end this delivery quietly; anything else is
    // left to whoever runs the job.
    static std::function<void()> delivery(std::function<void(E*)> event, E* subscriber,
                                          std::shared_ptr<job::invoker> invoker) {
        return [event = std::move(event), subscriber, invoker = std::move(invoker)] {
            try {
                invoker->run([&event, subscriber] { event(subscriber); });
            } catch (const executor_error&) {
            } catch (const DevioException&) {
            }
        };
    }

    std::map<E*, executor> m_subscribers; // guarded by m_mutex; ordered by address
    std::mutex m_mutex;
};

// The receiving side: derives from the event kind and remembers the producers it subscribed to, so
// that it leaves them all when it is destroyed. Its identity towards a producer is its E part.
template <typename E>
class Subscriber : public E {
public:
    Subscriber() = default;
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Nobody may subscribe or unsubscribe this object while it is being destroyed, so no lock. A
    // producer's on_unsubscribe hook may therefore see an object that is no longer whole.
    virtual ~Subscriber() {
        for (const auto& weak : m_producers) {
            if (const auto producer = weak.lock()) {
                producer->manual_unsubscribe(self());
            }
        }
    }

    // A second subscription to the same producer is ignored. The producer's hook runs under this
    // object's lock, so it must not subscribe or unsubscribe this same object.
    virtual void subscribe(std::shared_ptr<Producer<E>> producer, safe_executor executor) {
        std::lock_guard lock(m_mutex);
        if (!producer || m_producers.count(producer) != 0) {
            return;
        }
        producer->manual_subscribe(self(), std::move(executor));
        m_producers.insert(producer);
    }

    virtual void unsubscribe(std::shared_ptr<Producer<E>> producer) {
        std::lock_guard lock(m_mutex);
        if (!producer) {
            return;
        }
        const auto it = m_producers.find(producer);
        if (it == m_producers.end()) {
            return;
        }
        producer->manual_unsubscribe(self());
        m_producers.erase(it);
    }

private:
    E* self() { return static_cast<E*>(this); }

    // Ordered by control block, so an expired entry still compares as the producer it was.
    std::set<std::weak_ptr<Producer<E>>, std::owner_less<std::weak_ptr<Producer<E>>>> m_producers; // m_mutex
    std::mutex m_mutex;
};

} // namespace devio
