#pragma once

// The update API: plain, unmangled functions over the one device provider. A DFU_DEVICE is taken
// by value; every function given an empty one answers DFU_STATUS_INVALID_DEVICE and touches nothing.
// A record to fill given as null is DFU_STATUS_INVALID_PARAM; DFU_Initialize answers
// DFU_STATUS_FAILED when the event-loop thread cannot be started.

#include "app/update/DFUTypes.h"

extern "C" {

DFU_STATUS DFU_InitializeDevio();
DFU_STATUS DFU_Initialize(DFU_EVENTCALLBACK eventCallback, DFU_ERRORCALLBACK errorCallback, void* user);
DFU_STATUS DFU_Deinitialize(bool shutdownDevio);
DFU_STATUS DFU_GetDeviceInfo(DFU_DEVICE device, DFU_DEVICEINFO* info);
DFU_STATUS DFU_GetFwInfo(DFU_DEVICE device, int index, DFU_FWINFO* info);
DFU_STATUS DFU_UpdateDeviceFW(DFU_DEVICE device, char* image, int length, char* softImage, int softLength,
                              unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                              bool forceSoftDevice);
DFU_STATUS DFU_UpdateReceiverFW(DFU_DEVICE device, char* image, int length, char* signature, int signatureLength,
                                char* softImage, int softLength, unsigned major, unsigned minor, unsigned build,
                                bool skipSoftDevice, bool forceSoftDevice);
DFU_STATUS DFU_CancelDeviceUpdate(DFU_DEVICE device);

} // extern "C"
