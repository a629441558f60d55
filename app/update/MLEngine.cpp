/*
 * Puts the older engine behind IMLEngine: ProcessEngine forwards each call unchanged to its ML_*
 * function. current() answers a replacement set through replace() if there is one, or else the one
 * process engine. Callers hold the shared_ptr they get, so an engine replaced meanwhile lives
 * until they drop it.
 */
#include "app/update/MLEngine.h"

#include <mutex>
#include <utility>

#include "app/legacy/MLApi.h"

namespace ml_engine_detail {

class ProcessEngine : public IMLEngine {
public:
    ML_STATUS Initialize(ML_EVENTCALLBACK callback, void* context) override {
        return ML_Initialize(callback, context);
    }
    void Deinitialize() override { ML_Deinitialize(); }
    ML_STATUS AbortEnumeration(int abort) override { return ML_AbortEnumeration(abort); }
    ML_STATUS GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) override {
        return ML_GetDeviceInfo(handle, info);
    }
    ML_STATUS ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath, int forceCrash,
                       const char* signaturePath) override {
        return ML_ForceDFU(handle, silent, forceOldest, firmwarePath, forceCrash, signaturePath);
    }
    ML_STATUS GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device) override {
        return ML_GetNativeHandle(handle, device);
    }
    ML_STATUS GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count) override {
        return ML_GetNumPairedDevices(handle, count);
    }
};

std::mutex g_mutex;
// Null while the process engine is in use; it is read and written only under g_mutex.
std::shared_ptr<IMLEngine> g_replacement; // g_mutex

} // namespace ml_engine_detail

std::shared_ptr<IMLEngine> IMLEngine::current() {
    {
        std::lock_guard lock(ml_engine_detail::g_mutex);
        if (ml_engine_detail::g_replacement) {
            return ml_engine_detail::g_replacement;
        }
    }
    // Made on first need, after the lock is released. A function-local static is built once even
    // when threads race.
    static const auto process = std::make_shared<ml_engine_detail::ProcessEngine>();
    return process;
}

std::shared_ptr<IMLEngine> IMLEngine::replace(std::shared_ptr<IMLEngine> engine) {
    std::lock_guard lock(ml_engine_detail::g_mutex);
    return std::exchange(ml_engine_detail::g_replacement, std::move(engine));
}
