#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace platform {

// Stands in for the Core Foundation run loop the update core hosts its events on. One thread runs
// the loop; any thread may post blocks to it, stop it, or add and remove timers and fd sources.
// The loop sleeps in poll(2) and is woken through an eventfd.
//
// A stop asked for while the loop is not running is remembered, so the next run returns at once.
// Blocks still queued when run returns wait for the next run, and are dropped unrun when the loop is
// destroyed or closed. An exception escaping a block, timer or source callback is reported and the
// loop goes on.
//
// A loop stopped for good is closed: it keeps nothing from then on, whoever still holds a reference
// to it. What was queued on it, and what is handed to it later, is dropped unrun on the thread that
// closes it or hands it over, so that nothing a block captured lives on with the loop.
class RunLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;
    using SourceId = std::uint64_t;
    // Told, on the loop thread, what escaped a callback ("RunLoop: exception escaped a ...").
    using ExceptionReport = std::function<void(const std::string& line)>;

    // Without a report of its owner, escaping exceptions go to the system log.
    // Throws std::system_error when no eventfd can be made.
    explicit RunLoop(ExceptionReport report = {});
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Runs until stop() is called (or returns at once when a stop is pending).
    void run();

    // One pass for callers that pump the loop themselves: waits at most max_wait for work, handles
    // what is due and returns. Returns false without waiting when a stop was pending (and clears it).
    bool run_once(std::chrono::milliseconds max_wait);

    // Thread-safe. Ends the current run after the callback in progress.
    void stop();

    // Thread-safe. Stops the loop for good: the current run ends after the callback in progress and
    // every later run returns at once. The queued blocks, the timers and the sources are dropped unrun
    // on the calling thread; later ones are refused and dropped on the thread that hands them over.
    void close();
    bool closed() const;

    // Thread-safe. Queues the block to run on the loop thread after the blocks queued before it, and
    // wakes the loop.
    void perform(std::function<void()> block);

    // Thread-safe. Makes the loop go round once more, e.g. to pick up a change made elsewhere.
    void wake_up();

    // Thread-safe. Calls back after delay, then every interval; a zero interval makes a one-shot timer.
    // Timers run on the process's clock (platform/clock); whoever moves a clock of its own wakes the
    // loop (wake_up) so that it looks again.
    TimerId add_timer(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                      std::function<void()> callback);
    // Thread-safe. A cancelled timer does not fire again; an unknown id is ignored.
    void cancel_timer(TimerId id);

    // Thread-safe. Calls back with the returned events (poll(2) bits) whenever fd is ready for events.
    // The loop does not own fd: remove the source before closing it.
    SourceId add_source(int fd, short events, std::function<void(short)> callback);
    void remove_source(SourceId id);

private:
    struct Timer {
        Clock::time_point deadline;
        Clock::duration interval;
        std::function<void()> callback;
    };
    struct Source {
        int fd;
        short events;
        std::function<void(short)> callback;
    };

    bool take_stop();
    void pass(std::chrono::milliseconds max_wait);
    int poll_timeout(std::chrono::milliseconds max_wait);
    void run_queued_blocks();
    void fire_due_timers();
    void fire_timer(TimerId id);
    void dispatch_source(SourceId id, short revents);
    void drain_wake_up();

    const int m_wake_fd;
    const ExceptionReport m_report;

    mutable std::mutex m_mutex; // guards everything below
    bool m_stop_requested = false;
    bool m_closed = false;
    std::deque<std::function<void()>> m_blocks;
    std::map<TimerId, Timer> m_timers;
    std::map<SourceId, Source> m_sources;
    std::uint64_t m_next_id = 1;
};

} // namespace platform
