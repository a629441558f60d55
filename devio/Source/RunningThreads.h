#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace devio {

// Threads of one kind, counted from their start to their last step. A thread that may outlive the
// object it serves (detached when that object is destroyed on it) is counted here, so that whoever
// must outlast it (a test's end, with its fake clock and simulators; the process's exit) can wait
// until none runs.
class RunningThreads {
public:
    // Whether a Turn's scope also starts the count, or ends one started before the thread was made.
    enum class Counting { AlreadyStarted, FromHere };

    // Counts the current thread until it leaves the scope that holds it.
    class Turn {
    public:
        explicit Turn(RunningThreads& threads, Counting counting = Counting::AlreadyStarted)
            : m_threads(threads) {
            if (counting == Counting::FromHere) {
                m_threads.started();
            }
        }
        ~Turn() { m_threads.ended(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        RunningThreads& m_threads;
    };

    // Before the thread is made; ended() once more if making it failed.
    void started();
    // A thread's last step: it touches nothing of its object after it.
    void ended();
    // True once none runs; false when `bound` passed first.
    bool wait_until_none(std::chrono::milliseconds bound);

private:
    std::mutex m_mutex;
    std::condition_variable m_none;
    std::size_t m_running = 0; // guarded by m_mutex
};

// A RunningThreads for a static that the exit never destroys: a thread it counts may still be
// ending while the exit destroys statics.
union UndestroyedRunningThreads {
    UndestroyedRunningThreads() : threads() {}
    ~UndestroyedRunningThreads() {}
    RunningThreads threads;
};

} // namespace devio
