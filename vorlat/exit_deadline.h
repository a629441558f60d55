#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kestr::vorlat {

// The moment after which the client sends nothing more: set once, when flushing on exit begins, and
// kept for the rest of the client's life, so exit never waits on the network past it.
class exit_deadline {
public:
    static constexpr std::chrono::milliseconds default_allowance{30000};

    // Starts the allowance now; a deadline already set stays.
    void begin();
    bool passed() const;

    // The allowance of later begin() calls; tests shorten it.
    static void set_allowance(std::chrono::milliseconds allowance);

private:
    static constexpr std::int64_t unset = INT64_MAX;
    std::atomic<std::int64_t> deadline_ns{unset}; // on the steady clock
};

} // namespace kestr::vorlat
