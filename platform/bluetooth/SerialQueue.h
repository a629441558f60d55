#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::bluetooth {

// Stands in for a serial dispatch queue: one thread runs the blocks in the order they were queued.
// sync() called on the queue's own thread runs the block inline (the queue-specific mark), so a
// caller already on the queue never waits for itself.
//
// Destruction ends the thread after the block in progress; blocks still queued are dropped unrun.
// The thread's state is shared with it: destroyed from one of its own blocks, the queue leaves the
// thread to finish that block and end alone; it is joined later, at the latest as the process ends.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    // Thread-safe. Queues the block behind every block queued before it.
    void async(std::function<void()> block);
    // Thread-safe. Runs the block on the queue and waits for it; inline when called on the queue.
    // An exception of the block reaches the caller. Once the queue is ending, nothing runs.
    void sync(const std::function<void()>& block);
    // Whether the calling thread is this queue's thread, running one of its blocks.
    bool isCurrent() const;
    // Waits until every block queued so far has run; on the queue itself, returns at once.
    void drain();
    // Drops the blocks queued and not yet started.
    void discardPending();

private:
    struct State;
    struct Orphans;
    static void run(std::shared_ptr<State> state);

    const std::string m_label;
    std::shared_ptr<State> m_state;
};

} // namespace platform::bluetooth
