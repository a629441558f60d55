#include "app/legacy/DFU.h"

#include <vector>

#include "app/legacy/Client.h"
#include "app/legacy/Enumerator.h"

namespace legacy {

CDFU::CDFU() {
    SetSupportedEvents({DFUWE_CONFIRM, DFUWE_CANCEL, DFUWE_EXIT, DFUWE_REFRESH, DFUWE_LINKED_FALLBACK,
                        DFUWE_DFU_DEVICE_ARRIVED});
}

ML_STATUS CDFU::DoDFU(ML_HANDLE, DFUOperations, int, const char*, const char*) {
    if (m_busy) {
        return ML_DFU_IN_PROGRESS;
    }
    return ML_NOT_SUPPORTED;
}

ML_STATUS CDFU::DoRepositoryRefresh() {
    if (Singleton<CEnumerator>::Instance().Enumerated()) {
        SetEvent(DFUWE_REFRESH);
    }
    return ML_SUCCESS;
}

void CDFU::SetEvent(DFUWorkerEvent key) {
    neosmart::neosmart_event_t event;
    {
        std::lock_guard lock(m_eventsLock);
        event = m_events[key];
    }
    if (event) {
        neosmart::SetEvent(event);
    }
}

void CDFU::SetSupportedEvents(std::initializer_list<DFUWorkerEvent> keys) {
    std::lock_guard lock(m_eventsLock);
    m_events.clear();
    for (const auto key : keys) {
        m_events[key] = neosmart::CreateEvent(false, false);
    }
}

void CDFU::AddToSupportedEvents(DFUWorkerEvent key, neosmart::neosmart_event_t event) {
    std::lock_guard lock(m_eventsLock);
    m_events[key] = std::move(event);
}

neosmart::neosmart_event_t CDFU::Event(DFUWorkerEvent key) {
    std::lock_guard lock(m_eventsLock);
    const auto it = m_events.find(key);
    return it == m_events.end() ? nullptr : it->second;
}

unsigned CDFU::CheckOnEvents(unsigned timeoutMs, std::initializer_list<DFUWorkerEvent> keys) {
    std::vector<neosmart::neosmart_event_t> events;
    {
        std::lock_guard lock(m_eventsLock);
        for (const auto key : keys) {
            const auto it = m_events.find(key);
            if (it == m_events.end() || !it->second) {
                return kNoEvent;
            }
            events.push_back(it->second);
        }
    }
    int index = 0;
    const int result =
        neosmart::WaitForMultipleEvents(events.data(), static_cast<int>(events.size()), false, timeoutMs, index);
    if (result == neosmart::WAIT_TIMEOUT) {
        return kTimedOut;
    }
    return result == 0 ? static_cast<unsigned>(index) : kNoEvent;
}

void CDFU::Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter) {
    Singleton<CClient>::Instance().Signal(event, handle, parameter);
}

} // namespace legacy
