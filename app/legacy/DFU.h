#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>

#include "app/legacy/MLTypes.h"
#include "app/legacy/Singleton.h"
#include "platform/pevents/pevents.h"

namespace legacy {

enum DFUOperations : int {
    DFUOP_WIRELESS_DFU = 0,
    DFUOP_RECEIVER_DFU = 1,
    DFUOP_RECEIVER_RECOVERY = 2,
    DFUOP_PAIRED_RECOVERY = 3,
    DFUOP_UNPAIRED_RECOVERY = 4,
    DFUOP_FORCED_WIRELESS_DFU = 5,
    DFUOP_FORCED_RECEIVER_DFU = 6,
    DFUOP_RESET_TO_OLDEST_DFU = 7,
};

enum DFUWorkerEvent : int {
    DFUWE_CONFIRM = 0,
    DFUWE_CANCEL = 1,
    DFUWE_EXIT = 2,
    DFUWE_DEVICE_LINKED = 3,
    DFUWE_REFRESH = 4,
    DFUWE_LINKED_FALLBACK = 5,
    DFUWE_DFU_DEVICE_ARRIVED = 6,
    DFUWE_DEVICE_LINK_LOST = 7,
};

// The engine's update worker: its named wake-up events and its operations. Updates themselves are
// not run yet: DoDFU answers "not supported".
class CDFU {
public:
    static constexpr unsigned kTimedOut = 60;
    static constexpr unsigned kNoEvent = 0xFFFFFFFF;

    CDFU();

    ML_STATUS DoDFU(ML_HANDLE handle, DFUOperations operation, int silent, const char* firmwarePath,
                    const char* signaturePath);
    // Once the first enumeration has finished, wakes the refresh of the devices' update states; 0.
    ML_STATUS DoRepositoryRefresh();
    void SetEvent(DFUWorkerEvent key);
    // Replaces every event by a fresh automatic, clear one for each key listed.
    void SetSupportedEvents(std::initializer_list<DFUWorkerEvent> keys);
    void AddToSupportedEvents(DFUWorkerEvent key, neosmart::neosmart_event_t event);
    // The event of that key, or none.
    neosmart::neosmart_event_t Event(DFUWorkerEvent key);
    // Position of the event that woke the wait, kTimedOut, or kNoEvent at once for a key without one.
    unsigned CheckOnEvents(unsigned timeoutMs, std::initializer_list<DFUWorkerEvent> keys);
    void Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter);
    bool Busy() const { return m_busy; }

private:
    std::atomic<bool> m_busy{false};
    std::mutex m_eventsLock; // guards m_events
    std::map<DFUWorkerEvent, neosmart::neosmart_event_t> m_events;
};

} // namespace legacy
