/*
 * Forwards thread enter and exit notifications to a single sink held weakly in static state. When
 * no sink is set or it has expired, both calls do nothing.
 */
#include "kestr/concurrent/ThreadWatcher.h"

#include <mutex>

namespace kestr::concurrent::impl {

namespace thread_watcher_detail {

struct WatcherState {
    std::mutex mutex; // guards sink
    std::weak_ptr<ThreadWatcherSink> sink;
};

WatcherState& state() {
    static WatcherState s_threadWatcher;
    return s_threadWatcher;
}

// Locks a strong reference so the sink survives the callback, which runs after the mutex is
// released.
std::shared_ptr<ThreadWatcherSink> current_sink() {
    std::lock_guard lock(state().mutex);
    return state().sink.lock();
}

} // namespace thread_watcher_detail

void ThreadWatcher::setSink(const std::shared_ptr<ThreadWatcherSink>& sink) {
    std::lock_guard lock(thread_watcher_detail::state().mutex);
    thread_watcher_detail::state().sink = sink;
}

void ThreadWatcher::enterThread() {
    if (auto sink = thread_watcher_detail::current_sink()) {
        sink->onEnterThread();
    }
}

void ThreadWatcher::exitThread() {
    if (auto sink = thread_watcher_detail::current_sink()) {
        sink->onExitThread();
    }
}

} // namespace kestr::concurrent::impl
