/*
 * Declares the abstract update API that the window uses. make_update_core_api returns the
 * process's real core. Tests can derive from IDfuApi and return scripted DFU_STATUS values, so
 * that the wizard's page flow runs without the core. Every call reports its result as a
 * DFU_STATUS.
 */
#pragma once

#include <memory>

#include "app/update/DFUTypes.h"

// The window's face of the update API: the eight DFU_* calls, so that the wizard's tests can script
// the update core.
class IDfuApi {
public:
    virtual ~IDfuApi() = default;

    virtual DFU_STATUS InitializeDevio() = 0;
    virtual DFU_STATUS Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback,
                                  void* user) = 0;
    virtual DFU_STATUS Deinitialize(bool shutdownDevio) = 0;
    virtual DFU_STATUS GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info) = 0;
    virtual DFU_STATUS GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info) = 0;
    // Image lengths are int. The major, minor and build numbers give the version being installed,
    // and the two bool flags control whether the soft-device image is skipped or forced.
    virtual DFU_STATUS UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage,
                                      int softLength, unsigned major, unsigned minor, unsigned build,
                                      bool skipSoftDevice, bool forceSoftDevice) = 0;
    virtual DFU_STATUS UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature,
                                        int signatureLength, char* softImage, int softLength, unsigned major,
                                        unsigned minor, unsigned build, bool skipSoftDevice,
                                        bool forceSoftDevice) = 0;
    virtual DFU_STATUS CancelDeviceUpdate(DFU_DEVICE device) = 0;
};

// The process's update core.
std::shared_ptr<IDfuApi> make_update_core_api();
