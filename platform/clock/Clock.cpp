#include "platform/clock/Clock.h"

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

std::mutex g_clock_mutex;
std::shared_ptr<IClock> g_clock; // guarded by g_clock_mutex; null means the steady clock

std::shared_ptr<IClock> steady_clock_instance() {
    static const auto instance = std::make_shared<SteadyClock>();
    return instance;
}

} // namespace

std::shared_ptr<IClock> clock() {
    std::lock_guard lock(g_clock_mutex);
    return g_clock ? g_clock : steady_clock_instance();
}

std::shared_ptr<IClock> set_clock(std::shared_ptr<IClock> replacement) {
    std::lock_guard lock(g_clock_mutex);
    auto previous = g_clock ? g_clock : steady_clock_instance();
    g_clock = std::move(replacement);
    return previous;
}

void sleep_for(std::chrono::milliseconds duration, const char* what) {
    const auto source = clock();
    std::mutex mutex;
    std::condition_variable never_notified;
    std::unique_lock lock(mutex);
    source->wait_until(lock, never_notified, source->now() + duration, [] { return false; }, what);
}

} // namespace platform
