#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace testsupport {

// The values an event subscriber was handed, in arrival order, from any thread.
template <typename T>
class Recorded {
public:
    void add(T value) {
        std::lock_guard lock(m_mutex);
        m_values.push_back(std::move(value));
    }
    std::vector<T> all() const {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<T> m_values; // m_mutex
};

} // namespace testsupport
