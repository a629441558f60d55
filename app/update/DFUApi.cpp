/*
 * Exposes the update core as C-linkage calls that forward to singletons: cClient holds the
 * wizard's callbacks, cDFUDeviceProvider starts and stops the core, and each per-device call goes
 * to the cDFUDevice the handle points to. Start-up runs DFU_InitializeDevio and then
 * DFU_Initialize. Shutdown through DFU_Deinitialize ends the client before the provider.
 * Per-device calls check the handle, and any record to fill, before they hand over the work.
 */
#include "app/update/DFUApi.h"

#include <cstring>

#include "app/update/cClient.h"
#include "app/update/cDFUDevice.h"
#include "app/update/cDFUDeviceProvider.h"

extern "C" {

DFU_STATUS DFU_InitializeDevio() {
    // No status comes back from the provider here, so this call always answers DFU_STATUS_OK.
    cDFUDeviceProvider::Instance().InitializeDevio();
    return DFU_STATUS_OK;
}

// The callbacks are in place before the loop can produce an event.
DFU_STATUS DFU_Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback, void* user) {
    cClient::Instance().Initialize(eventCallback, errorCallback, user);
    // The provider's true becomes DFU_STATUS_OK and its false becomes DFU_STATUS_FAILED.
    return cDFUDeviceProvider::Instance().Initialize() ? DFU_STATUS_OK : DFU_STATUS_FAILED;
}

// The callbacks are gone before the provider stops.
DFU_STATUS DFU_Deinitialize(bool shutdownDevio) {
    cClient::Instance().Deinitialize();
    cDFUDeviceProvider::Instance().Deinitialize(shutdownDevio);
    return DFU_STATUS_OK;
}

DFU_STATUS DFU_GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info) {
    // The handle is checked before the pointer, so an empty handle with a null info still answers
    // DFU_STATUS_INVALID_DEVICE.
    if (!device) {
        return DFU_STATUS_INVALID_DEVICE;
    }
    if (info == nullptr) {
        return DFU_STATUS_INVALID_PARAM;
    }
    // Zeroing first makes every field the device leaves unset read as zero, not as the caller's
    // old bytes.
    std::memset(info, 0, sizeof *info);
    return device->GetInfo(info);
}

DFU_STATUS DFU_GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info) {
    if (!device) {
        return DFU_STATUS_INVALID_DEVICE;
    }
    if (info == nullptr) {
        return DFU_STATUS_INVALID_PARAM;
    }
    std::memset(info, 0, sizeof *info);
    // The index goes through unchecked, so the device judges its range.
    return device->GetFwInfo(index, info);
}

DFU_STATUS DFU_UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage, int softLength,
                              unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                              bool forceSoftDevice) {
    if (!device) {
        return DFU_STATUS_INVALID_DEVICE;
    }
    // Only the handle is checked: the buffers, lengths, version and flags reach the device as
    // given.
    return device->UpdateDeviceFW(image, length, softImage, softLength, major, minor, build, skipSoftDevice,
                                  forceSoftDevice);
}

DFU_STATUS DFU_UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature, int signatureLength,
                                char* softImage, int softLength, unsigned major, unsigned minor, unsigned build,
                                bool skipSoftDevice, bool forceSoftDevice) {
    if (!device) {
        return DFU_STATUS_INVALID_DEVICE;
    }
    return device->UpdateReceiverFW(image, length, signature, signatureLength, softImage, softLength, major, minor,
                                    build, skipSoftDevice, forceSoftDevice);
}

DFU_STATUS DFU_CancelDeviceUpdate(DFU_DEVICE device) {
    if (!device) {
        return DFU_STATUS_INVALID_DEVICE;
    }
    return device->CancelDeviceUpdate();
}

} // extern "C"
