#include "platform/bluetooth/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform::bluetooth {

namespace {

constexpr std::size_t kThreadNameMax = 15; // Linux's limit, without the terminator

} // namespace

struct SerialQueue::State {
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::deque<std::function<void()>> blocks;
    bool ending = false;
    std::thread thread;
};

namespace {

thread_local const void* tl_currentQueue = nullptr; // the state of the queue whose thread this is

} // namespace

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_state->thread = std::thread(&SerialQueue::run, m_state);
    const std::string name = m_label.size() > kThreadNameMax ? m_label.substr(m_label.size() - kThreadNameMax) : m_label;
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
        thread.detach();
    } else if (thread.joinable()) {
        thread.join();
    }
}

void SerialQueue::run(std::shared_ptr<State> state) {
    tl_currentQueue = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
        state->changed.wait(lock, [&] { return state->ending || !state->blocks.empty(); });
        if (state->ending) {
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

namespace {

// One synchronous caller's wait: signalled when its block has run, or when the block is dropped
// unrun (the queue ended or discarded it), so the caller never waits for a block that cannot come.
struct SyncWait {
    std::mutex mutex; // guards done and error
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr error;

    void finish(std::exception_ptr thrown) {
        std::lock_guard lock(mutex);
        error = std::move(thrown);
        done = true;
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

} // namespace

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    const auto wait = std::make_shared<SyncWait>();
    auto signal = std::make_shared<SyncSignal>();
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
    return tl_currentQueue == m_state.get();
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
