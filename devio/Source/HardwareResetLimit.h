#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

namespace devio {

// Hardware resets are costly for the user: at most kLimit performed resets fall in any kWindow,
// counted over every device of the process. Resets that were no-ops are not recorded.
class HardwareResetLimit {
public:
    using time_point = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kLimit = 3;
    static constexpr std::chrono::seconds kWindow{300};

    // The one list of the process.
    static HardwareResetLimit& process();

    // Drops the resets that left the window before `now`; true when another may be performed.
    bool allows(time_point now);
    void record(time_point now);
    // Forgets every reset: a test starts from an empty list, whatever ran before it in the process.
    void clear();

private:
    std::mutex m_mutex;
    std::deque<time_point> m_resets; // guarded by m_mutex; oldest first
};

} // namespace devio
