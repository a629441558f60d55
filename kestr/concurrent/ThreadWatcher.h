#pragma once

#include <memory>

namespace kestr::concurrent::impl {

class ThreadWatcherSink {
public:
    virtual ~ThreadWatcherSink() = default;
    virtual void onEnterThread() = 0;
    virtual void onExitThread() = 0;
};

// Tells an optional sink when an executor thread starts and ends; without a sink it does nothing.
class ThreadWatcher {
public:
    // Held weakly: the caller keeps the sink alive.
    static void setSink(const std::shared_ptr<ThreadWatcherSink>& sink);
    static void enterThread();
    static void exitThread();
};

} // namespace kestr::concurrent::impl
