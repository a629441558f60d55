#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Event names recorded in the order they arrive, from any thread.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t count() const { return events().size(); }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events; // guarded by m_mutex
};

} // namespace testsupport
