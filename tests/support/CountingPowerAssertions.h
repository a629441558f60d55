#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/power/PowerAssertions.h"

namespace testsupport {

// Power assertions that only count: what was created under which name, and what was released.
class CountingPowerAssertions : public platform::power::IPowerAssertions {
public:
    std::optional<platform::power::AssertionId> create(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        m_names.push_back(name);
        // The name is logged even when the create is refused, so names() counts attempts rather
        // than successes.
        if (m_refuse) {
            return std::nullopt;
        }
        // Ids count up from 1, so 0 is never issued. A refused call uses up no id.
        return ++m_created;
    }
    void release(platform::power::AssertionId id) override {
        std::lock_guard lock(m_mutex);
        m_released.push_back(id);
    }

    void refuse(bool on) {
        std::lock_guard lock(m_mutex);
        m_refuse = on;
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(m_mutex);
        // A copy is returned, so the caller reads it without holding the lock.
        return m_names;
    }
    std::vector<platform::power::AssertionId> released() const {
        std::lock_guard lock(m_mutex);
        return m_released;
    }

private:
    mutable std::mutex m_mutex; // guards everything below
    bool m_refuse = false;
    platform::power::AssertionId m_created = 0;
    std::vector<std::string> m_names;
    std::vector<platform::power::AssertionId> m_released;
};

} // namespace testsupport
