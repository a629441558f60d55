#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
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

// An event's values as text for an EventLog: numbers in decimal, the elements of a vector in hex.
inline std::string event_text(const char* text) {
    return text;
}
template <typename T>
std::string event_text(const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(+value);
    } else {
        std::string out;
        for (const auto& element : value) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s%02x", out.empty() ? "" : ".",
                          static_cast<unsigned int>(element));
            out += hex;
        }
        return out;
    }
}

// A text after its one-character mark: marked('+', "phys/1") gives "+phys/1".
inline std::string marked(char mark, const std::string& text) {
    std::string out(1, mark);
    out += text;
    return out;
}

// The values joined by spaces: joined("raw", x, y, z) gives "raw 16 -16 0".
template <typename First, typename... Rest>
std::string joined(const First& first, const Rest&... rest) {
    std::string out = event_text(first);
    ((out += ' ', out += event_text(rest)), ...);
    return out;
}

} // namespace testsupport
