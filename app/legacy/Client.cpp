/*
 * Keeps the event callback under a lock and calls it from Signal. Stop, which destruction also
 * runs, clears the callback, and Signal then does nothing.
 */
#include "app/legacy/Client.h"

namespace legacy {

CClient::~CClient() {
    Stop();
}

int CClient::Start(ML_EVENTCALLBACK callback, void* context) {
    std::lock_guard lock(m_lock);
    m_callback = callback;
    m_context = context;
    return 1;
}

void CClient::Stop() {
    std::lock_guard lock(m_lock);
    m_callback = nullptr;
    m_context = nullptr;
}

void CClient::Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter) {
    std::lock_guard lock(m_lock);
    if (m_callback != nullptr) {
        m_callback(m_context, handle, event, parameter);
    }
}

} // namespace legacy
