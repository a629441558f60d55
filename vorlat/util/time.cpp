/*
 * Keeps the library's clock: an override clock when one is set, otherwise the system clock in
 * whole seconds. set_epoch_clock swaps the override under a mutex. get_iso_current_timestamp
 * formats the current reading as UTC.
 */
#include "vorlat/util/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kestr::vorlat::util::time {

namespace time_detail {

std::mutex g_clock_lock;
epoch_clock g_clock; // guarded by g_clock_lock; empty: the system clock

} // namespace time_detail

std::int64_t current_epoch_seconds() {
    epoch_clock clock;
    {
        std::lock_guard lock(time_detail::g_clock_lock);
        // The clock is copied under the lock and called outside it, so a slow clock never blocks
        // setters, and a clock that calls set_epoch_clock does not deadlock.
        clock = time_detail::g_clock;
    }
    if (clock) {
        return clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void set_epoch_clock(epoch_clock clock) {
    std::lock_guard lock(time_detail::g_clock_lock);
    time_detail::g_clock = std::move(clock);
}

std::string get_iso_current_timestamp() {
    const std::time_t now = static_cast<std::time_t>(current_epoch_seconds());
    std::tm fields{};
    // If gmtime_r fails, the result is an empty string.
    if (!gmtime_r(&now, &fields)) {
        return {};
    }
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0; for example, tm_year 124 and tm_mon 0 give
    // "2024-01".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

} // namespace kestr::vorlat::util::time
