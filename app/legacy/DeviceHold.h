#pragma once

#include "app/legacy/Device.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/MLTypes.h"

namespace legacy {

// A device from the engine's map with a usage hold, released when this leaves scope; empty when
// the device is absent or closing.
class DeviceHold {
public:
    explicit DeviceHold(ML_HANDLE handle) : DeviceHold(Singleton<CEnumerator>::Instance(), handle) {}
    DeviceHold(CEnumerator& owner, ML_HANDLE handle) : m_owner(owner), m_device(owner.GetDevice(handle)) {}
    ~DeviceHold() {
        if (m_device != nullptr) {
            m_owner.ReleaseDevice(m_device);
        }
    }
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    CDevice* get() const { return m_device; }
    CDevice* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    CEnumerator& m_owner;
    CDevice* m_device;
};

} // namespace legacy
