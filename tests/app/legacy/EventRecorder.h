/*
 * Collects the engine's events in a vector under a mutex, so tests can read copies from any thread
 * while the callback appends. Callback is passed to ML_Initialize with the recorder as its
 * context. events(type) filters a copy, and waitFor polls through eventually until enough events
 * of a type are in.
 */
#pragma once

#include <mutex>
#include <vector>

#include "app/legacy/MLTypes.h"
#include "support/Eventually.h"

namespace legacytest {

// Records the engine's events as the caller's callback sees them.
class EventRecorder {
public:
    struct Event {
        ML_EVENTTYPE type;
        ML_HANDLE handle;
        std::uint64_t parameter;
        bool operator==(const Event&) const = default;
    };

    // context must be the EventRecorder given to ML_Initialize. Each event is appended in the
    // order it arrives, and the callback always returns 0.
    static std::uint32_t Callback(void* context, ML_HANDLE handle, ML_EVENTTYPE type, std::uint64_t parameter) {
        auto* self = static_cast<EventRecorder*>(context);
        std::lock_guard lock(self->m_mutex);
        self->m_events.push_back({type, handle, parameter});
        return 0;
    }

    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Event> events(ML_EVENTTYPE type) const {
        std::vector<Event> found;
        for (const auto& event : events()) {
            if (event.type == type) {
                found.push_back(event);
            }
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    // Returns false if the count is not reached within eventually's bound.
    bool waitFor(ML_EVENTTYPE type, std::size_t count = 1) const {
        return testsupport::eventually([&] { return events(type).size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// gtest uses this to show Events in failure messages. The handle is printed as a signed number.
inline void PrintTo(const EventRecorder::Event& event, std::ostream* out) {
    *out << "{" << event.type << ", " << static_cast<std::int64_t>(event.handle) << ", " << event.parameter << "}";
}

} // namespace legacytest
