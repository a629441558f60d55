#include "platform/pevents/pevents.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/clock/Clock.h"

namespace neosmart {

class Event {
public:
    explicit Event(bool manual, bool state) : manual(manual), state(state) {}
    const bool manual;
    bool state; // guarded by the shared mutex
};

namespace {

// One lock and one condition for every event: waits for any of several events need no list of
// waiters per event, and the engine's few events make contention no concern. They are never
// destroyed, so that objects ending at process exit may still set and wait.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
};

Shared& shared() {
    alignas(Shared) static unsigned char storage[sizeof(Shared)];
    static Shared* const instance = ::new (static_cast<void*>(storage)) Shared();
    return *instance;
}

bool all_present(const neosmart_event_t* events, int count) {
    if (events == nullptr || count <= 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!events[i]) {
            return false;
        }
    }
    return true;
}

// Under the shared mutex: takes what ends the wait, if it is there.
bool take(const neosmart_event_t* events, int count, bool waitAll, int& index) {
    if (waitAll) {
        for (int i = 0; i < count; ++i) {
            if (!events[i]->state) {
                return false;
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!events[i]->manual) {
                events[i]->state = false;
            }
        }
        index = 0;
        return true;
    }
    for (int i = 0; i < count; ++i) {
        if (events[i]->state) {
            if (!events[i]->manual) {
                events[i]->state = false;
            }
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace

neosmart_event_t CreateEvent(bool manualReset, bool initialState) {
    return std::make_shared<Event>(manualReset, initialState);
}

int DestroyEvent(neosmart_event_t& event) {
    if (!event) {
        return WAIT_INVALID;
    }
    event.reset();
    return 0;
}

int SetEvent(const neosmart_event_t& event) {
    if (!event) {
        return WAIT_INVALID;
    }
    {
        std::lock_guard lock(shared().mutex);
        event->state = true;
    }
    shared().changed.notify_all();
    return 0;
}

int ResetEvent(const neosmart_event_t& event) {
    if (!event) {
        return WAIT_INVALID;
    }
    std::lock_guard lock(shared().mutex);
    event->state = false;
    return 0;
}

int WaitForEvent(const neosmart_event_t& event, std::uint64_t milliseconds) {
    int index = 0;
    return WaitForMultipleEvents(&event, 1, false, milliseconds, index);
}

int WaitForMultipleEvents(const neosmart_event_t* events, int count, bool waitAll, std::uint64_t milliseconds,
                          int& index) {
    if (!all_present(events, count)) {
        return WAIT_INVALID;
    }
    std::unique_lock lock(shared().mutex);
    const auto ready = [&] { return take(events, count, waitAll, index); };
    // Callers with 32-bit time-outs pass all ones of their width for "forever".
    if (milliseconds == WAIT_INFINITE || milliseconds == 0xFFFFFFFFu) {
        shared().changed.wait(lock, ready);
        return 0;
    }
    if (ready()) {
        return 0;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    const auto source = platform::clock();
    const auto deadline = source->now() + std::chrono::milliseconds(milliseconds);
    return source->wait_until(lock, shared().changed, deadline, ready, "event") ? 0 : WAIT_TIMEOUT;
}

} // namespace neosmart
