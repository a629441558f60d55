#pragma once

#include <condition_variable>
#include <mutex>

namespace bench {

// The caller's side of a hand-off: the other thread sets it, the caller waits for it.
class Reply {
public:
    void set() {
        std::lock_guard lock(m_mutex);
        m_ready = true;
        m_cv.notify_one();
    }
    void wait_and_reset() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_ready; });
        m_ready = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
};

} // namespace bench
