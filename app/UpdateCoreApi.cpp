/*
 * Adapts the DFU_ free functions of the update core to the IDfuApi interface: each override
 * forwards its arguments unchanged and returns the DFU_STATUS as is. The class keeps no state, so
 * every object made by make_update_core_api drives the same core.
 */
#include <utility>

#include "app/IDfuApi.h"
#include "app/update/DFUApi.h"

namespace update_core_api_detail {

class UpdateCoreApi : public IDfuApi {
public:
    DFU_STATUS InitializeDevio() override { return DFU_InitializeDevio(); }
    // The callbacks and the user pointer go straight to DFU_Initialize; the adapter keeps no copy
    // of them.
    DFU_STATUS Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback,
                          void* user) override {
        return DFU_Initialize(eventCallback, errorCallback, user);
    }
    DFU_STATUS Deinitialize(bool shutdownDevio) override { return DFU_Deinitialize(shutdownDevio); }
    DFU_STATUS GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info) override {
        return DFU_GetDeviceInfo(std::move(device), info);
    }
    DFU_STATUS GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info) override {
        return DFU_GetFwInfo(std::move(device), index, info);
    }
    DFU_STATUS UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage, int softLength,
                              unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                              bool forceSoftDevice) override {
        return DFU_UpdateDeviceFW(std::move(device), image, length, softImage, softLength, major, minor,
                                  build, skipSoftDevice, forceSoftDevice);
    }
    // The receiver path takes a signature buffer and its length besides the images; the device
    // path has no signature.
    DFU_STATUS UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature,
                                int signatureLength, char* softImage, int softLength, unsigned major,
                                unsigned minor, unsigned build, bool skipSoftDevice,
                                bool forceSoftDevice) override {
        return DFU_UpdateReceiverFW(std::move(device), image, length, signature, signatureLength, softImage,
                                    softLength, major, minor, build, skipSoftDevice, forceSoftDevice);
    }
    DFU_STATUS CancelDeviceUpdate(DFU_DEVICE device) override {
        return DFU_CancelDeviceUpdate(std::move(device));
    }
};

} // namespace update_core_api_detail

// Callers see only IDfuApi; the concrete class stays in update_core_api_detail.
std::shared_ptr<IDfuApi> make_update_core_api() {
    return std::make_shared<update_core_api_detail::UpdateCoreApi>();
}
