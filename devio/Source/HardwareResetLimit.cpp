/*
 * Keeps one process-wide sliding window of reset times under a mutex. Callers ask allows before a
 * reset and call record only after performing one.
 */
#include "devio/Source/HardwareResetLimit.h"

namespace devio {

HardwareResetLimit& HardwareResetLimit::process() {
    static HardwareResetLimit instance;
    return instance;
}

bool HardwareResetLimit::allows(time_point now) {
    std::lock_guard lock(m_mutex);
    // Entries exactly kWindow old are dropped too; with resets at 0, 100 and 200 seconds, a check
    // at 300 drops the first, leaves two, and allows another.
    while (!m_resets.empty() && now - m_resets.front() >= kWindow) {
        m_resets.pop_front();
    }
    return m_resets.size() < kLimit;
}

void HardwareResetLimit::record(time_point now) {
    std::lock_guard lock(m_mutex);
    m_resets.push_back(now);
}

void HardwareResetLimit::clear() {
    std::lock_guard lock(m_mutex);
    m_resets.clear();
}

} // namespace devio
