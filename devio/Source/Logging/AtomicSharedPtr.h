#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace xlog_support {

// A shared pointer read and replaced atomically. The pointer is guarded by a spin flag held only
// for the copy of a shared pointer, as the standard library's atomic shared pointer does; this
// one uses plain acquire/release operations, which the thread sanitizer can follow.
template <typename T>
class AtomicSharedPtr {
public:
    std::shared_ptr<T> load() const {
        Guard guard(m_busy);
        return m_value;
    }

    void store(std::shared_ptr<T> value) {
        Guard guard(m_busy);
        m_value.swap(value);
        // The old value is released after the flag, outside the guard.
    }

    // Replaces the value with desired when it still is expected; otherwise expected receives it.
    bool compare_exchange_strong(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
        Guard guard(m_busy);
        if (m_value == expected) {
            m_value.swap(desired);
            return true;
        }
        expected = m_value;
        return false;
    }

private:
    class Guard {
    public:
        explicit Guard(std::atomic<bool>& busy) : m_flag(busy) {
            while (m_flag.exchange(true, std::memory_order_acquire)) {
                while (m_flag.load(std::memory_order_relaxed)) {
                    std::this_thread::yield();
                }
            }
        }
        ~Guard() { m_flag.store(false, std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::atomic<bool>& m_flag;
    };

    mutable std::atomic<bool> m_busy{false};
    std::shared_ptr<T> m_value;
};

} // namespace xlog_support
