#pragma once

#include <atomic>
#include <mutex>

#include "platform/power/SystemPower.h"

namespace testsupport {

// The system's sleep and wake notices on demand: fire() delivers one on the loop the bus registered.
// The first `failures` registrations fail, as without a system bus.
class FakeSystemPower : public platform::power::ISystemPower {
public:
    explicit FakeSystemPower(int failures = 0) : m_failures(failures) {}

    bool register_for_system_power(const std::shared_ptr<platform::RunLoop>& loop, Callback callback) override {
        std::lock_guard lock(m_mutex);
        ++m_attempts;
        if (m_failures > 0) {
            --m_failures;
            return false;
        }
        m_loop = loop;
        m_callback = std::move(callback);
        return true;
    }
    void allow_power_change() override { ++m_allowed; }
    void unregister_for_system_power() override {
        std::lock_guard lock(m_mutex);
        m_loop.reset();
    }

    void fire(std::uint32_t message) {
        std::lock_guard lock(m_mutex);
        if (m_loop) {
            m_loop->perform([callback = m_callback, message] { callback(message); });
        }
    }
    int attempts() const {
        std::lock_guard lock(m_mutex);
        return m_attempts;
    }
    int allowed() const { return m_allowed.load(); }

private:
    mutable std::mutex m_mutex; // guards everything but m_allowed
    int m_failures;
    int m_attempts = 0;
    std::shared_ptr<platform::RunLoop> m_loop;
    Callback m_callback;
    std::atomic<int> m_allowed{0};
};

} // namespace testsupport
