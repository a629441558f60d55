/*
 * Keeps one process-wide allowance and a deadline per object on the steady clock; begin turns the
 * allowance into an absolute deadline once, and passed compares the clock against it.
 */
#include "vorlat/exit_deadline.h"

namespace kestr::vorlat {

namespace exit_deadline_detail {

std::atomic<long long> g_allowance_ms{exit_deadline::default_allowance.count()};

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace exit_deadline_detail

void exit_deadline::begin() {
    const std::int64_t at = exit_deadline_detail::steady_now_ns() +
                            std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::milliseconds(exit_deadline_detail::g_allowance_ms.load()))
                                .count();
    // The exchange succeeds only while the deadline is unset, so a second begin never moves it;
    // e.g. 30000 ms gives now plus 30,000,000,000 ns.
    std::int64_t expected = unset;
    deadline_ns.compare_exchange_strong(expected, at);
}

bool exit_deadline::passed() const {
    const std::int64_t at = deadline_ns.load();
    // Before begin the deadline is unset, so this is false.
    return at != unset && exit_deadline_detail::steady_now_ns() >= at;
}

void exit_deadline::set_allowance(std::chrono::milliseconds allowance) {
    exit_deadline_detail::g_allowance_ms = allowance.count();
}

} // namespace kestr::vorlat
