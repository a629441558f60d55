#pragma once

// The older engine's flat interface. Every function reports an ML_STATUS (unless stated) and never
// throws.

#include <cstdint>

#include "app/legacy/MLTypes.h"
#include "platform/iokit/IOKitTypes.h"

extern "C" {

ML_STATUS ML_Initialize(ML_EVENTCALLBACK callback, void* context);
void ML_Deinitialize();
// Ends (1) the first enumeration's wait at once, now or when it comes, or lets it wait again (0).
// Any thread; 0.
ML_STATUS ML_AbortEnumeration(int abort);
ML_STATUS ML_GetMLAPIVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build);
ML_STATUS ML_GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info);
ML_STATUS ML_GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device);
ML_STATUS ML_GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count);
ML_STATUS ML_DisconnectDevice(ML_HANDLE handle);
ML_STATUS ML_OpenReceiver(ML_HANDLE handle, unsigned timeoutSeconds);
ML_STATUS ML_MoveDevice(ML_HANDLE device, ML_HANDLE receiver);
ML_STATUS ML_ScanActivity(unsigned periodMs);
ML_STATUS ML_DFUAction(ML_HANDLE handle, int action, int silent);
ML_STATUS ML_ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath, int forceCrash,
                      const char* signaturePath);
ML_STATUS ML_GetEngineLog(char* buffer, unsigned* length, std::uint16_t* percentLeftOut);
const char* ML_ErrorToString(int status);
const char* ML_DFUStateToString(int state);
const char* ML_EventToString(int event);
// Writes the record's text into buffer (room for ML_DEVINFO_TEXT_SIZE characters); answers its length.
int ML_DevInfoToString(const ML_DEVICEINFO* info, char* buffer);
ML_STATUS ML_GetDefaultReceiver();
ML_STATUS ML_GetDefaultWirelessDevice();

} // extern "C"

#define ML_DEVINFO_TEXT_SIZE 1024
