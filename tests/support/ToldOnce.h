#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// An event told once and waited for, by any number of threads, with a bound.
class ToldOnce {
public:
    void tell() {
        std::lock_guard lock(m_mutex);
        m_told = true;
        m_changed.notify_all();
    }
    // Whether it was told within the bound.
    bool wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_told; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_told = false; // guarded by m_mutex
};

} // namespace testsupport
