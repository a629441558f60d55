#pragma once

#include <mutex>

#include "app/legacy/MLTypes.h"

namespace legacy {

// Holds the caller's callback. Its lock is held while the callback runs, so callbacks never
// overlap; it is not re-entrant, so a callback must not start the engine.
class CClient {
public:
    ~CClient();

    int Start(ML_EVENTCALLBACK callback, void* context);
    void Stop();
    void Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter);

private:
    std::mutex m_lock;
    ML_EVENTCALLBACK m_callback = nullptr; // guarded by m_lock
    void* m_context = nullptr;             // guarded by m_lock
};

} // namespace legacy
