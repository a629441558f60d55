#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/IDfuApi.h"

namespace testsupport {

// A device handle for the scripted update API: the window only keeps and compares handles, the
// scripted API answers for them, so the device itself refuses everything.
std::shared_ptr<cDFUDevice> makeStandInDevice();

// The update API as the window sees it, scripted: each call is recorded by name ("InitializeDevio",
// "Initialize", "Deinitialize(true)", ...) and answers the code set for that name (0 by default).
// Callbacks are called under the client lock as the update core does, so none arrives once
// Deinitialize has returned. Initialize can be latched: it then waits until the latch opens or a
// Deinitialize aborts the start, and fires the events queued for its end on its way out.
class ScriptedDfuApi : public IDfuApi {
public:
    ~ScriptedDfuApi() override;

    DFU_STATUS InitializeDevio() override { return record("InitializeDevio"); }
    DFU_STATUS Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback,
                          void* user) override;
    DFU_STATUS Deinitialize(bool shutdownDevio) override;
    DFU_STATUS GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info) override;
    DFU_STATUS GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info) override;
    DFU_STATUS UpdateDeviceFW(DFU_DEVICE, char*, int, char*, int, unsigned, unsigned, unsigned, bool,
                              bool) override {
        return record("UpdateDeviceFW");
    }
    DFU_STATUS UpdateReceiverFW(DFU_DEVICE, char*, int, char*, int, char*, int, unsigned, unsigned, unsigned,
                                bool, bool) override {
        return record("UpdateReceiverFW");
    }
    DFU_STATUS CancelDeviceUpdate(DFU_DEVICE) override { return record("CancelDeviceUpdate"); }

    void setCode(const std::string& call, DFU_STATUS code);
    // The record GetDeviceInfo copies out for `device`; a device without one gets a fresh record.
    void setDeviceInfo(const DFU_DEVICE& device, const DFU_DEVICEINFO& info);
    std::vector<std::string> calls() const;
    // Waits with the test bound until `call` was recorded `count` times.
    bool waitForCall(const std::string& call, std::size_t count = 1) const;

    void latchInitialize();
    void openLatch();

    // On the calling thread, or on a worker that is joined before returning.
    void fireEvent(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param);
    void fireError(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info);
    template <typename Work>
    void onWorker(Work&& work) {
        std::thread(std::forward<Work>(work)).join();
    }
    // Fired by a latched Initialize after the latch opened, as a start's first event would be.
    void fireOnInitializeEnd(DFU_EVENTTYPE type, int param);

private:
    DFU_STATUS record(const std::string& call);
    DFU_STATUS recordLocked(const std::string& call);

    mutable std::mutex m_mutex; // the client lock: guards everything below
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::map<std::string, DFU_STATUS> m_codes;
    std::map<DFU_DEVICE, DFU_DEVICEINFO> m_deviceInfos;
    DFU_EVENTCALLBACK m_eventCallback = nullptr;
    DFU_ERRORCALLBACK m_errorCallback = nullptr;
    void* m_user = nullptr;
    bool m_latched = false;
    std::vector<std::pair<DFU_EVENTTYPE, int>> m_onInitializeEnd;
};

} // namespace testsupport
