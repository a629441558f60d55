/*
 * Keeps the process-wide clock: the steady clock by default, or a replacement a test installs,
 * both held behind one mutex. sleep_for waits on a condition that is never notified and never
 * ready, so only the clock's deadline ends it.
 */
#include "platform/clock/Clock.h"

#include <new>
#include <utility>

namespace platform {

namespace {

class SteadyClock : public IClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                    const std::function<bool()>& ready, const char* /*what*/) override {
        return cv.wait_until(lock, deadline, ready);
    }
};

// Never destroyed: threads that outlive main (a run loop still turning) may ask for the time while
// statics end.
struct ClockState {
    std::mutex mutex;
    std::shared_ptr<IClock> steady = std::make_shared<SteadyClock>();
    std::shared_ptr<IClock> replaced; // guarded by mutex; null means the steady clock
};

ClockState& state() {
    alignas(ClockState) static unsigned char storage[sizeof(ClockState)];
    // Placement new into static storage leaves no destructor to run at exit, so late threads can
    // still lock the mutex and read the clocks.
    static ClockState* const instance = ::new (static_cast<void*>(storage)) ClockState();
    return *instance;
}

} // namespace

std::shared_ptr<IClock> clock() {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    return shared.replaced ? shared.replaced : shared.steady;
}

std::shared_ptr<IClock> set_clock(std::shared_ptr<IClock> replacement) {
    auto& shared = state();
    std::lock_guard lock(shared.mutex);
    auto previous = shared.replaced ? shared.replaced : shared.steady;
    shared.replaced = std::move(replacement);
    return previous;
}

void sleep_for(std::chrono::milliseconds duration, const char* what) {
    // The clock is taken once, so a replacement installed during the wait changes neither its
    // deadline nor its source.
    const auto source = clock();
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock lock(mutex);
    source->wait_until(lock, never_notified, source->now() + duration, [] { return false; }, what);
}

} // namespace platform
