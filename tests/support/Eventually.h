#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// How long a test waits for something another thread does before it calls it a failure.
inline constexpr std::chrono::milliseconds kEventBound = std::chrono::seconds(10);

// Waits, with a bound, until `condition` holds, calling `nudge` before each look. For states that
// have no signal to wait on; polls every millisecond.
template <typename Condition, typename Nudge>
bool eventually(Condition&& condition, Nudge&& nudge, std::chrono::milliseconds bound = kEventBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds bound = kEventBound) {
    return eventually(
        condition, [] {}, bound);
}

} // namespace testsupport
