#include "support/ScriptedDfuApi.h"

#include <algorithm>
#include <cstring>

#include "app/update/cDFUDevice.h"
#include "support/Eventually.h"

namespace testsupport {

namespace {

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

ScriptedDfuApi::~ScriptedDfuApi() = default;

DFU_STATUS ScriptedDfuApi::record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    return recordLocked(call);
}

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
    m_changed.wait(lock, [this] { return !m_latched; });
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
    const auto known = m_deviceInfos.find(device);
    *info = known != m_deviceInfos.end() ? known->second : MakeFreshDeviceInfo();
    return recordLocked("GetDeviceInfo");
}

void ScriptedDfuApi::setDeviceInfo(const DFU_DEVICE& device, const DFU_DEVICEINFO& info) {
    std::lock_guard lock(m_mutex);
    m_deviceInfos[device] = info;
}

DFU_STATUS ScriptedDfuApi::GetFwInfo(DFU_DEVICE, int, DFU_FWINFO* info) {
    std::memset(info, 0, sizeof(*info));
    return record("GetFwInfo");
}

void ScriptedDfuApi::setCode(const std::string& call, DFU_STATUS code) {
    std::lock_guard lock(m_mutex);
    m_codes[call] = code;
}

std::vector<std::string> ScriptedDfuApi::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool ScriptedDfuApi::waitForCall(const std::string& call, std::size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kEventBound, [&] {
        return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call)) >= count;
    });
}

void ScriptedDfuApi::latchInitialize() {
    std::lock_guard lock(m_mutex);
    m_latched = true;
}

void ScriptedDfuApi::openLatch() {
    std::lock_guard lock(m_mutex);
    m_latched = false;
    m_changed.notify_all();
}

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
