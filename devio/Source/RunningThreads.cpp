/*
 * Keeps a mutex-guarded count of running threads. ended() wakes waiters when the count reaches
 * zero, and wait_until_none blocks until then or until the bound runs out.
 */
#include "devio/Source/RunningThreads.h"

namespace devio {

void RunningThreads::started() {
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void RunningThreads::ended() {
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) {
        m_none.notify_all();
    }
}

bool RunningThreads::wait_until_none(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_none.wait_for(lock, bound, [this] { return m_running == 0; });
}

} // namespace devio
