#include "platform/bluetooth/SerialQueue.h"
#include "platform/utilkit/ThreadStart.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace platform::bluetooth {

namespace serial_queue_detail {

constexpr std::size_t kThreadNameMax = 15; // Linux's limit, without the terminator
// How long the process's end waits for a queue's thread still finishing the block that ended it.
constexpr std::chrono::seconds kOrphanWaitAtExit{1};

} // namespace serial_queue_detail

struct SerialQueue::State {
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::deque<std::function<void()>> blocks;
    bool ending = false;
    bool finished = false; // the thread has left its loop
    std::thread thread;
};

// Threads of queues destroyed by one of their own blocks. Each is joined once it has ended: when
// the next such queue is left, or as the process ends (its statics go after this registry, which
// is made at the first use), so that no thread of a queue still runs while they go. One that has
// not ended within a short while then is let go.
struct SerialQueue::Orphans {
    struct Orphan {
        std::shared_ptr<State> state;
        std::thread thread;
    };

    static Orphans& instance() {
        static Orphans registry;
        return registry;
    }

    void adopt(std::shared_ptr<State> state, std::thread thread) {
        std::vector<Orphan> ended;
        {
            std::lock_guard lock(mutex);
            if (closed) {
                thread.detach(); // the process is past its end's wait
                return;
            }
            const auto running = std::partition(orphans.begin(), orphans.end(), [](const Orphan& orphan) {
                std::lock_guard stateLock(orphan.state->mutex);
                return !orphan.state->finished;
            });
            std::move(running, orphans.end(), std::back_inserter(ended));
            orphans.erase(running, orphans.end());
            orphans.push_back({std::move(state), std::move(thread)});
        }
        for (auto& orphan : ended) {
            orphan.thread.join();
        }
    }

    ~Orphans() {
        std::vector<Orphan> left;
        {
            std::lock_guard lock(mutex);
            closed = true;
            left.swap(orphans);
        }
        for (auto& orphan : left) {
            bool ended = false;
            if (orphan.thread.get_id() != std::this_thread::get_id()) {
                std::unique_lock lock(orphan.state->mutex);
                ended = orphan.state->changed.wait_for(lock, serial_queue_detail::kOrphanWaitAtExit,
                                                       [&] { return orphan.state->finished; });
            }
            if (ended) {
                orphan.thread.join();
            } else {
                orphan.thread.detach();
            }
        }
    }

    std::mutex mutex; // guards the fields below
    std::vector<Orphan> orphans;
    bool closed = false;
};

namespace serial_queue_detail {

thread_local const void* tl_currentQueue = nullptr; // the state of the queue whose thread this is

} // namespace serial_queue_detail

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_state->thread = std::thread(&SerialQueue::run, m_state);
    const std::string name = m_label.size() > serial_queue_detail::kThreadNameMax
                                 ? m_label.substr(m_label.size() - serial_queue_detail::kThreadNameMax)
                                 : m_label;
    pthread_setname_np(m_state->thread.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    std::thread thread;
    std::deque<std::function<void()>> dropped; // released outside the lock: they may own anything
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
        dropped.swap(m_state->blocks);
        thread = std::move(m_state->thread);
    }
    m_state->changed.notify_all();
    if (isCurrent()) {
        Orphans::instance().adopt(m_state, std::move(thread));
    } else {
        platform::join_in_destructor(thread, "A Bluetooth LE queue's thread");
    }
}

void SerialQueue::run(std::shared_ptr<State> state) {
    serial_queue_detail::tl_currentQueue = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        state->changed.wait(lock, [&] { return state->ending || !state->blocks.empty(); });
        if (state->ending) {
            state->finished = true;
            state->changed.notify_all();
            return;
        }
        auto block = std::move(state->blocks.front());
        state->blocks.pop_front();
        lock.unlock();
        block();
        block = nullptr; // what it captured goes on the queue, before the next block
        lock.lock();
    }
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->ending) {
            return;
        }
        m_state->blocks.push_back(std::move(block));
    }
    m_state->changed.notify_all();
}

namespace serial_queue_detail {

// One synchronous caller's wait: signalled when its block has run, or when the block is dropped
// unrun (the queue ended or discarded it), so the caller never waits for a block that cannot come.
struct SyncWait {
    std::mutex mutex; // guards done and error
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr error;

    // The caller is woken once the lock is let go, so that it does not wake only to wait for the
    // lock. The signal that calls this holds the wait until it returns.
    void finish(std::exception_ptr thrown) {
        {
            std::lock_guard lock(mutex);
            error = std::move(thrown);
            done = true;
        }
        changed.notify_all();
    }
};

// Owned by the queued block: whatever becomes of the block, its end releases the caller.
struct SyncSignal {
    std::shared_ptr<SyncWait> wait;
    ~SyncSignal() {
        if (wait) {
            wait->finish(nullptr);
        }
    }
};

} // namespace serial_queue_detail

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    const auto wait = std::make_shared<serial_queue_detail::SyncWait>();
    auto signal = std::make_shared<serial_queue_detail::SyncSignal>();
    signal->wait = wait;
    async([&block, signal] {
        try {
            block();
        } catch (...) {
            signal->wait->finish(std::current_exception());
            signal->wait.reset();
        }
    });
    signal.reset();
    std::unique_lock lock(wait->mutex);
    wait->changed.wait(lock, [&] { return wait->done; });
    if (wait->error) {
        std::rethrow_exception(wait->error);
    }
}

bool SerialQueue::isCurrent() const {
    return serial_queue_detail::tl_currentQueue == m_state.get();
}

void SerialQueue::drain() {
    if (isCurrent()) {
        return;
    }
    sync([] {});
}

void SerialQueue::discardPending() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(m_state->mutex);
    dropped.swap(m_state->blocks);
}

} // namespace platform::bluetooth
