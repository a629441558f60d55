#include "platform/utilkit/ThreadStart.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

struct StartState {
    std::mutex mutex;
    ThreadStart replaced; // guarded by mutex; empty means a plain std::thread
};

StartState& state() {
    static StartState shared;
    return shared;
}

} // namespace

std::thread start_thread(std::function<void()> body) {
    ThreadStart start;
    {
        auto& shared = state();
        std::lock_guard lock(shared.mutex);
        start = shared.replaced;
    }
    return start ? start(std::move(body)) : std::thread(std::move(body));
}

ThreadStart set_thread_start(ThreadStart start) {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.replaced, std::move(start));
}

} // namespace platform
