#pragma once

#include <mutex>

#include "app/update/DFUTypes.h"
#include "platform/utilkit/Singleton.h"

// Holds the wizard's callbacks and turns every event of the update core into a callback call.
// Callbacks run under the lock: they are serialised, and Deinitialize waits for a running one.
class cClient {
public:
    cClient() = default;
    cClient(const cClient&) = delete;
    cClient& operator=(const cClient&) = delete;

    void Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback, void* user);
    void Deinitialize();
    void UpdateDeviceStatus(DFU_DEVICE device, DFU_EVENTTYPE type, int param);
    void UpdateDeviceStatus(DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO error);

    // The process's one holder of the callbacks.
    static cClient& Instance() { return thekogans::util::Singleton<cClient>::Instance(); }

private:
    std::mutex m_mutex;
    DFU_EVENTCALLBACK eventCallback = nullptr; // m_mutex
    DFU_ERRORCALLBACK errorCallback = nullptr; // m_mutex
    void* userData = nullptr;                  // m_mutex
};
