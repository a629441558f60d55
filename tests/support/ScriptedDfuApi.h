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
// Handles in the order the window's maps keep them (by address).
std::vector<DFU_DEVICE> makeStandInDevices(std::size_t count);

// A device record as the update core hands it out, from the fields the window reads.
struct DeviceRecord {
    std::uint32_t pid = 0;
    std::uint32_t unitId = 0;
    const char* fwVersion = "1.0.0";
    std::uint32_t transport = DFU_TRANSPORT_USB;
    bool connected = true;
    bool bootloader = false;
    std::uint32_t modelId = 0;
    std::int32_t lastUpdatedEntity = -1;
    std::uint32_t fwEntityCount = 0;
    // Copied as far as its field holds: a name that fills the field has no terminator.
    std::string deviceName = "";
    std::int32_t dfuControlTimeout = -1;
    // The bytes after the name's field, so that a reader running past the field shows.
    char reservedFill = 0;

    DFU_DEVICEINFO info() const;
};

// A firmware entity as the update core hands it out.
DFU_FWINFO fwEntity(const char* prefix, std::uint16_t version, std::uint16_t build = 0);

// What one DFU_UpdateDeviceFW or DFU_UpdateReceiverFW call was given; a device's soft-device image
// and a receiver's second image both sit in softImage.
struct UpdateRequest {
    std::string call;
    DFU_DEVICE device;
    std::string image;
    std::string signature;
    std::string softImage;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    bool skipSoftDevice = false;
    bool forceSoftDevice = false;
};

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
    DFU_STATUS UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage, int softLength,
                              unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                              bool forceSoftDevice) override;
    DFU_STATUS UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature, int signatureLength,
                                char* softImage, int softLength, unsigned major, unsigned minor, unsigned build,
                                bool skipSoftDevice, bool forceSoftDevice) override;
    DFU_STATUS CancelDeviceUpdate(DFU_DEVICE) override { return record("CancelDeviceUpdate"); }

    void setCode(const std::string& call, DFU_STATUS code);
    std::vector<std::string> calls() const;
    std::size_t count(const std::string& call) const;

    // The record the update core answers for a handle; a handle without one reads as a fresh record
    // with the code set for "GetDeviceInfo", an empty handle fails as the update core's does.
    void setDevice(const DFU_DEVICE& device, const DeviceRecord& record, DFU_STATUS status = DFU_STATUS_OK);
    void setFwEntities(const DFU_DEVICE& device, std::vector<DFU_FWINFO> entities);
    std::vector<UpdateRequest> updateRequests() const;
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
    DFU_EVENTCALLBACK m_eventCallback = nullptr;
    DFU_ERRORCALLBACK m_errorCallback = nullptr;
    void* m_user = nullptr;
    bool m_latched = false;
    std::vector<std::pair<DFU_EVENTTYPE, int>> m_onInitializeEnd;
    struct Scripted {
        DFU_DEVICEINFO info{};
        DFU_STATUS status = DFU_STATUS_OK;
        std::vector<DFU_FWINFO> entities;
    };
    std::map<DFU_DEVICE, Scripted> m_devices;
    std::vector<UpdateRequest> m_updateRequests;
};

} // namespace testsupport
