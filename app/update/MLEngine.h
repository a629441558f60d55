#pragma once

#include <cstdint>
#include <memory>

#include "app/legacy/MLTypes.h"
#include "platform/iokit/IOKitTypes.h"

// The calls the update core makes into the older receiver engine, behind one interface so that
// tests can script the engine. The process's engine forwards each call to its ML_* function.
class IMLEngine {
public:
    virtual ~IMLEngine() = default;

    virtual ML_STATUS Initialize(ML_EVENTCALLBACK callback, void* context) = 0;
    virtual void Deinitialize() = 0;
    virtual ML_STATUS AbortEnumeration(int abort) = 0;
    virtual ML_STATUS GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) = 0;
    virtual ML_STATUS ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath,
                               int forceCrash, const char* signaturePath) = 0;
    virtual ML_STATUS GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device) = 0;
    virtual ML_STATUS GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count) = 0;

    // The engine the update core calls now.
    static std::shared_ptr<IMLEngine> current();
    // Puts `engine` in place (null: the process's engine again) and answers the previous one.
    static std::shared_ptr<IMLEngine> replace(std::shared_ptr<IMLEngine> engine);
};
