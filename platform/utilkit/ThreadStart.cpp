/*
 * Starts threads through a replaceable start function kept in one shared slot, and ends threads
 * from destructors without throwing.
 */
#include "platform/utilkit/ThreadStart.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

struct StartState {
    std::mutex mutex;
    ThreadStart replaced; // guarded by mutex; empty means a plain std::thread
};

StartState& state() {
    // Made on first use, so the slot exists even when a thread is started while another static is
    // being initialised.
    static StartState shared;
    return shared;
}

} // namespace

std::thread start_thread(std::function<void()> body) {
    ThreadStart start;
    {
        auto& shared = state();
        std::lock_guard lock(shared.mutex);
        // The start is copied under the lock and called after the lock is released, so a start
        // that runs long or calls set_thread_start neither holds up others nor deadlocks.
        start = shared.replaced;
    }
    return start ? start(std::move(body)) : std::thread(std::move(body));
}

void join_in_destructor(std::thread& thread, const char* what) noexcept {
    if (!thread.joinable()) {
        return;
    }
    try {
        // Joining the calling thread itself would fail, so that thread is detached instead.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    } catch (const std::system_error& failure) {
        std::fprintf(stderr, "%s cannot be joined: %s\n", what, failure.what());
        try {
            thread.detach();
        } catch (const std::system_error&) {
            // A handle the system knows neither way: nothing more can be done for it.
        }
    }
}

ThreadStart set_thread_start(ThreadStart start) {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.replaced, std::move(start));
}

} // namespace platform
