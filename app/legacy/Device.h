#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/legacy/FirmwareVersion.h"
#include "app/legacy/HIDTypes.h"
#include "app/legacy/HPPStatus.h"
#include "app/legacy/MLTypes.h"
#include "platform/iokit/IOKitTypes.h"
#include "platform/pevents/pevents.h"

namespace legacy {

// Tag kinds a device answers IsTag for.
inline constexpr long kTagCollection = 0;
inline constexpr long kTagHidDevice = -2;

// The IsTag value of a HID device reference.
std::uint64_t HidDeviceTag(const platform::iokit::IOHIDDeviceRef& device);

// The firmware class and class name of a device type.
const char* GetFirmwareClass(std::uint32_t deviceType);
const char* GetDeviceClassName(std::uint32_t deviceType);

// Every object of the engine's device map: its record as the ML_* interface reports it, a usage
// count that lets the map destroy it safely, and its arrival and removal events. Users hold it
// between Lock and Unlock.
class CDevice {
public:
    CDevice();
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Signals DEVICE ARRIVAL and marks the device started; 1.
    virtual int Start();
    // When started: clears the mark and signals DEVICE REMOVAL.
    virtual void Stop();
    virtual ML_STATUS GetRegister(std::uint8_t reg, std::uint8_t length, std::uint8_t* data, HPP_STATUS* out) = 0;
    virtual ML_STATUS SetRegister(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data,
                                  HPP_STATUS* out) = 0;
    virtual bool IsTag(long kind, std::uint64_t value) = 0;
    virtual FirmwareVersion GetFirmwareVersion() = 0;
    virtual ML_STATUS Open(unsigned /*timeoutSeconds*/) { return ML_NOT_SUPPORTED; }
    virtual ML_STATUS Unpair() { return ML_NOT_SUPPORTED; }
    virtual void ScanActivity(unsigned /*periodMs*/) {}
    // A paired device's link events, set as its link comes up or goes; none for other devices.
    virtual neosmart::neosmart_event_t LinkedEvent() { return nullptr; }
    virtual neosmart::neosmart_event_t LinkLostEvent() { return nullptr; }

    // A usage hold; false once the device is closing.
    bool Lock();
    void Unlock();
    // Marks the device closing and waits until no hold is left; 0.
    int WaitForLock();

    void SetHandle(ML_HANDLE handle) { m_handle = handle; }
    ML_HANDLE Handle() const { return m_handle; }
    ML_DEVICEINFO Info() const;
    std::uint32_t DeviceType() const;

    void SetName(const char* name);
    bool SetNextFWVersion(const char* text);
    void SetDFUStatus(ML_DFUSTATUS status);
    ML_DFUSTATUS GetDFUStatus() const;
    // Ignored for a major version of 0; else the firmware and bootloader texts follow the version.
    void SetFirmwareVersion(const FirmwareVersion& version);
    // Set while an update of this device is prepared or runs.
    void SetPendingUpdate(bool pending) { m_pendingUpdate = pending; }
    bool PendingUpdate() const { return m_pendingUpdate; }

protected:
    // Changes the record under its lock.
    template <typename Change>
    void Update(Change&& change) {
        std::lock_guard lock(m_infoLock);
        change(m_info);
    }
    bool Started() const { return m_started; }
    // Reads register 0xF1 items 1 to 4; only a complete reading is stored, named by the class.
    FirmwareVersion ReadRegisterFirmwareVersion();
    // Model id (vendor << 16 | product), USB ids, name; the serial number starts empty.
    void SetIdentity(const HID_DeviceInfo* info, const std::string& name);

    std::uint64_t m_arrivalParameter = 0;

private:
    std::atomic<bool> m_started{false};
    std::atomic<ML_HANDLE> m_handle{0};
    std::atomic<bool> m_pendingUpdate{false};

    std::mutex m_useLock; // guards the two below
    std::condition_variable m_unused;
    int m_useCount = 1; // the map's own hold
    bool m_closing = false;

    mutable std::mutex m_infoLock;
    ML_DEVICEINFO m_info{}; // guarded by m_infoLock
};

} // namespace legacy
