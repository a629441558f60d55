#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/legacy/Device.h"
#include "app/legacy/HIDEnum.h"
#include "app/legacy/Singleton.h"
#include "platform/pevents/pevents.h"

namespace legacy {

// One row of the enumerator's supported-device list.
struct ML_RECEIVER_INFO {
    std::uint16_t productId = 0;
    std::uint32_t kind = 0; // the receiver's wireless type; kBootloaderKind for a bootloader
    std::uint16_t collections = 0;
};

// The engine's one enumerator: turns collections into receivers and bootloader devices, keeps the
// device map by handle, runs the first enumeration and forwards device events.
class CEnumerator : public CHPPEnum {
public:
    static constexpr std::uint32_t kBootloaderKind = 8;
    static constexpr std::uint32_t kUnlisted = 7;
    static constexpr unsigned kFirstEnumerationWaitMs = 30000;
    static constexpr std::uint8_t kEnumerationTag = 255;

    CEnumerator();
    ~CEnumerator() override;

    // The first enumeration; 1, or 0 when no HID manager could be made.
    int Start();
    void Stop();
    bool IsStarted() const { return m_started; }
    bool Enumerated() const { return m_enumerated; }

    // A device with a usage hold, or none when absent or closing; ReleaseDevice drops the hold.
    CDevice* GetDevice(ML_HANDLE handle);
    void ReleaseDevice(CDevice* device);
    bool GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info);
    void GetAllDeviceHandles(std::vector<unsigned long>& handles);
    ML_HANDLE FindDevice(unsigned long kind, unsigned long value);
    // Gives the device its handle and enters it; answers the handle.
    ML_HANDLE AddDevice(std::unique_ptr<CDevice> device, unsigned char tag);
    int RemoveDevice(ML_HANDLE handle);
    void RemoveChildren(ML_HANDLE handle);
    void CleanUpDeviceMap();
    void AddPendingDevices(int count);
    void CompleteDeviceArrival();
    int ScanActivity(unsigned periodMs);
    unsigned ScanPeriod() const { return m_scanPeriod; }
    // Drops a removal of the receiver under update, recording it; passes every other event on.
    void Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter);
    std::uint32_t FindReceiver(std::uint16_t productId, std::uint16_t* collections) const;
    std::size_t GetDeviceCount();
    ML_HANDLE GetFirstAvailableReceiver();
    ML_HANDLE GetFirstAvailableWirelessDevice();
    const std::vector<ML_RECEIVER_INFO>& Receivers() const { return m_receivers; }

    // Sets (true) or clears the abort of the first enumeration's wait; any thread.
    void AbortEnumeration(bool abort);

    // The receiver under update, written by the update worker.
    std::atomic<std::uint64_t> pendingModelId{0};
    std::atomic<ML_HANDLE> dfuDeviceHandle{0};
    void SetPendingHandle(ML_HANDLE handle);
    ML_HANDLE PendingHandle() const { return m_pendingHandle; }
    // Clears the pending handle; answers whether a removal of it was held back meanwhile.
    bool ClearPendingHandle();

    int ProcessHidDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                         HID_CollectionInfo* collection) override;
    void ProcessDeviceRemoval(const devio::IOHIDDeviceRef& device) override;
    int ProcessHPPDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                         HID_CollectionInfo* collection) override;
    int ProcessHidDFUDevice(const devio::IOHIDDeviceRef& device, HID_DeviceInfo* info,
                            HID_CollectionInfo* collection) override;

private:
    // Under m_mapLock: the handle of the device a tag names, or 0.
    ML_HANDLE FindTagged(long kind, std::uint64_t value);
    // Takes the device out of the map and ends it: map hold dropped, stopped, awaited, destroyed.
    static void EndDevice(std::unique_ptr<CDevice> device);

    std::atomic<bool> m_enumerated{false};
    std::atomic<bool> m_started{false};
    std::recursive_mutex m_mapLock;
    std::map<ML_HANDLE, std::unique_ptr<CDevice>> m_devices; // guarded by m_mapLock
    std::atomic<int> m_pendingArrivals{0};
    const neosmart::neosmart_event_t m_arrivalsDone;
    const neosmart::neosmart_event_t m_abort; // manual reset: an abort holds until cleared
    std::atomic<unsigned> m_scanPeriod{1000};
    std::vector<ML_RECEIVER_INFO> m_receivers;

    mutable std::mutex m_pendingLock; // guards the two below
    std::atomic<ML_HANDLE> m_pendingHandle{0};
    bool m_heldRemoval = false;
};

} // namespace legacy
