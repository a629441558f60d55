#pragma once

#include "app/update/DFUTypes.h"

// One updatable device as the update API sees it: a device of the device library or a receiver of
// the older engine. Every operation answers a DFU_STATUS.
class cDFUDevice {
public:
    virtual ~cDFUDevice() = default;

    virtual DFU_STATUS GetInfo(DFU_DEVICEINFO* info) = 0;
    virtual DFU_STATUS GetFwInfo(int index, DFU_FWINFO* info) = 0;
    // The three numbers are the version of the soft-device image.
    virtual DFU_STATUS UpdateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                                      unsigned minor, unsigned build, bool skipSoftDevice,
                                      bool forceSoftDevice) = 0;
    virtual DFU_STATUS UpdateReceiverFW(char* image, int length, char* signature, int signatureLength,
                                        char* softImage, int softLength, unsigned major, unsigned minor,
                                        unsigned build, bool skipSoftDevice, bool forceSoftDevice) = 0;
    virtual DFU_STATUS CancelDeviceUpdate() = 0;
};
