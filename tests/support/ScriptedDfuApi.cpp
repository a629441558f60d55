#include "support/ScriptedDfuApi.h"

#include <algorithm>
#include <cstring>

#include "app/update/cDFUDevice.h"
#include "support/Eventually.h"

namespace testsupport {

namespace {

// Every method fails, so these devices are useful only as distinct handles for the scripted API.
class StandInDevice : public cDFUDevice {
public:
    DFU_STATUS GetInfo(DFU_DEVICEINFO*) override { return DFU_STATUS_FAILED; }
    DFU_STATUS GetFwInfo(int, DFU_FWINFO*) override { return DFU_STATUS_FAILED; }
    DFU_STATUS UpdateDeviceFW(char*, int, char*, int, unsigned, unsigned, unsigned, bool, bool) override {
        return DFU_STATUS_FAILED;
    }
    DFU_STATUS UpdateReceiverFW(char*, int, char*, int, char*, int, unsigned, unsigned, unsigned, bool,
                                bool) override {
        return DFU_STATUS_FAILED;
    }
    DFU_STATUS CancelDeviceUpdate() override { return DFU_STATUS_FAILED; }
};

} // namespace

std::shared_ptr<cDFUDevice> makeStandInDevice() {
    return std::make_shared<StandInDevice>();
}

std::vector<DFU_DEVICE> makeStandInDevices(std::size_t count) {
    std::vector<DFU_DEVICE> devices;
    for (std::size_t made = 0; made < count; ++made) {
        devices.push_back(makeStandInDevice());
    }
    // The handles are returned in ascending order under DFU_DEVICE's own comparison.
    std::sort(devices.begin(), devices.end());
    return devices;
}

DFU_DEVICEINFO DeviceRecord::info() const {
    // Starting from the fresh record means fields that are not set here keep their fresh values.
    DFU_DEVICEINFO record = MakeFreshDeviceInfo();
    record.pid = pid;
    record.unitId = unitId;
    // At most size - 1 characters are copied, so the last byte keeps the fresh record's value;
    // with a 16-byte field, a longer version string is cut to 15.
    std::strncpy(record.fwVersion, fwVersion, sizeof(record.fwVersion) - 1);
    record.transport = transport;
    record.isConnected = connected;
    record.isBootloader = bootloader;
    record.modelId = modelId;
    record.lastUpdatedEntity = lastUpdatedEntity;
    record.fwEntityCount = fwEntityCount;
    // Copies at most the field's size and adds no terminator, so a name that fills the field has
    // none.
    std::memcpy(record.deviceName, deviceName.data(), std::min(deviceName.size(), sizeof(record.deviceName)));
    record.dfuControlTimeout = dfuControlTimeout;
    std::memset(record.reserved.bytes, reservedFill, sizeof(record.reserved.bytes));
    return record;
}

DFU_FWINFO fwEntity(const char* prefix, std::uint16_t version, std::uint16_t build) {
    // The entity is value-initialized, so the prefix, copied with at most size - 1 characters, is
    // always terminated.
    DFU_FWINFO entity{};
    std::strncpy(entity.prefix, prefix, sizeof(entity.prefix) - 1);
    entity.version = version;
    entity.build = build;
    return entity;
}

ScriptedDfuApi::~ScriptedDfuApi() = default;

DFU_STATUS ScriptedDfuApi::record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    return recordLocked(call);
}

// Codes are matched on the exact string, so a code set for "Deinitialize(true)" leaves
// "Deinitialize(false)" returning OK.
DFU_STATUS ScriptedDfuApi::recordLocked(const std::string& call) {
    m_calls.push_back(call);
    m_changed.notify_all();
    const auto code = m_codes.find(call);
    return code == m_codes.end() ? DFU_STATUS_OK : code->second;
}

DFU_STATUS ScriptedDfuApi::Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback,
                                      void* user) {
    std::unique_lock lock(m_mutex);
    // Recorded together with the callbacks: a test that saw the call can fire events at once.
    const DFU_STATUS code = recordLocked("Initialize");
    m_eventCallback = eventCallback;
    m_errorCallback = errorCallback;
    m_user = user;
    // The wait releases m_mutex, so while the latch holds, a test can fire events through the
    // callbacks already stored, or open the latch.
    m_changed.wait(lock, [this] { return !m_latched; });
    // Queued events fire in order with a null device, and the queue is not cleared, so each later
    // Initialize fires them again. After Deinitialize opens the latch, the callback is null and
    // nothing fires.
    for (const auto& [type, param] : m_onInitializeEnd) {
        if (m_eventCallback != nullptr) {
            m_eventCallback(m_user, nullptr, type, param);
        }
    }
    return code;
}

DFU_STATUS ScriptedDfuApi::Deinitialize(bool shutdownDevio) {
    std::lock_guard lock(m_mutex);
    const DFU_STATUS code = recordLocked(shutdownDevio ? "Deinitialize(true)" : "Deinitialize(false)");
    m_eventCallback = nullptr;
    m_errorCallback = nullptr;
    m_user = nullptr;
    // A start in progress gives up.
    m_latched = false;
    m_changed.notify_all();
    return code;
}

DFU_STATUS ScriptedDfuApi::GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info) {
    std::lock_guard lock(m_mutex);
    const DFU_STATUS code = recordLocked("GetDeviceInfo");
    // The info is zeroed before the null check, so the caller gets a zeroed record on every path
    // that does not fill it.
    std::memset(info, 0, sizeof(*info));
    if (!device) {
        // A null handle is refused whatever code setCode gave "GetDeviceInfo", though the call is
        // still recorded.
        return DFU_STATUS_INVALID_DEVICE;
    }
    const auto scripted = m_devices.find(device);
    if (scripted == m_devices.end()) {
        *info = MakeFreshDeviceInfo();
        return code;
    }
    // A scripted non-OK status leaves the info zeroed and is returned in place of the code set for
    // the call.
    if (scripted->second.status == DFU_STATUS_OK) {
        *info = scripted->second.info;
    }
    return scripted->second.status;
}

DFU_STATUS ScriptedDfuApi::GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info) {
    std::lock_guard lock(m_mutex);
    const DFU_STATUS code = recordLocked("GetFwInfo");
    std::memset(info, 0, sizeof(*info));
    const auto scripted = m_devices.find(device);
    if (scripted == m_devices.end()) {
        return code;
    }
    const auto& entities = scripted->second.entities;
    if (index < 0 || static_cast<std::size_t>(index) >= entities.size()) {
        // For example, with two entities set, index 2 or -1 returns DFU_STATUS_NO_FW_INFO and the
        // info stays zeroed.
        return DFU_STATUS_NO_FW_INFO;
    }
    *info = entities[static_cast<std::size_t>(index)];
    return DFU_STATUS_OK;
}

DFU_STATUS ScriptedDfuApi::UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage,
                                          int softLength, unsigned major, unsigned minor, unsigned build,
                                          bool skipSoftDevice, bool forceSoftDevice) {
    std::lock_guard lock(m_mutex);
    // The image and soft-device buffers are copied by their lengths, so a test can inspect them
    // after the caller frees them; a device update has no signature.
    m_updateRequests.push_back({"UpdateDeviceFW", device, std::string(image, static_cast<std::size_t>(length)), {},
                                std::string(softImage, static_cast<std::size_t>(softLength)), major, minor, build,
                                skipSoftDevice, forceSoftDevice});
    return recordLocked("UpdateDeviceFW");
}

DFU_STATUS ScriptedDfuApi::UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature,
                                            int signatureLength, char* softImage, int softLength, unsigned major,
                                            unsigned minor, unsigned build, bool skipSoftDevice,
                                            bool forceSoftDevice) {
    std::lock_guard lock(m_mutex);
    m_updateRequests.push_back({"UpdateReceiverFW", device, std::string(image, static_cast<std::size_t>(length)),
                                std::string(signature, static_cast<std::size_t>(signatureLength)),
                                std::string(softImage, static_cast<std::size_t>(softLength)), major, minor, build,
                                skipSoftDevice, forceSoftDevice});
    return recordLocked("UpdateReceiverFW");
}

void ScriptedDfuApi::setCode(const std::string& call, DFU_STATUS code) {
    std::lock_guard lock(m_mutex);
    m_codes[call] = code;
}

std::vector<std::string> ScriptedDfuApi::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::size_t ScriptedDfuApi::count(const std::string& call) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

// The record's fwEntityCount is raised to the number of entities already set; for example, a
// record giving 1 after two entities were set leaves 2.
void ScriptedDfuApi::setDevice(const DFU_DEVICE& device, const DeviceRecord& record, DFU_STATUS status) {
    std::lock_guard lock(m_mutex);
    auto& scripted = m_devices[device];
    scripted.info = record.info();
    scripted.status = status;
    scripted.info.fwEntityCount = std::max<std::uint32_t>(record.fwEntityCount,
                                                          static_cast<std::uint32_t>(scripted.entities.size()));
}

void ScriptedDfuApi::setFwEntities(const DFU_DEVICE& device, std::vector<DFU_FWINFO> entities) {
    std::lock_guard lock(m_mutex);
    auto& scripted = m_devices[device];
    // The count follows the list and overrides any count a record gave earlier.
    scripted.info.fwEntityCount = static_cast<std::uint32_t>(entities.size());
    scripted.entities = std::move(entities);
}

std::vector<UpdateRequest> ScriptedDfuApi::updateRequests() const {
    std::lock_guard lock(m_mutex);
    return m_updateRequests;
}

// Counts every matching call since the start, including ones made before this wait. Returns false
// once kEventBound passes first; for example, count 2 turns true at the second call.
bool ScriptedDfuApi::waitForCall(const std::string& call, std::size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kEventBound, [&] {
        return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call)) >= count;
    });
}

// It must be latched before Initialize is called to hold that call; later starts stay held until
// openLatch or Deinitialize.
void ScriptedDfuApi::latchInitialize() {
    std::lock_guard lock(m_mutex);
    m_latched = true;
}

void ScriptedDfuApi::openLatch() {
    std::lock_guard lock(m_mutex);
    m_latched = false;
    m_changed.notify_all();
}

// The callback runs while m_mutex is held, so it must not call back into this object, or it blocks
// on the mutex.
void ScriptedDfuApi::fireEvent(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param) {
    std::lock_guard lock(m_mutex);
    if (m_eventCallback != nullptr) {
        m_eventCallback(m_user, device, type, param);
    }
}

void ScriptedDfuApi::fireError(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info) {
    std::lock_guard lock(m_mutex);
    if (m_errorCallback != nullptr) {
        m_errorCallback(m_user, device, type, param, info);
    }
}

void ScriptedDfuApi::fireOnInitializeEnd(DFU_EVENTTYPE type, int param) {
    std::lock_guard lock(m_mutex);
    m_onInitializeEnd.emplace_back(type, param);
}

} // namespace testsupport
