#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "app/legacy/HIDTypes.h"
#include "platform/iokit/MacOSAbstractionLayer.h"

namespace legacy {

// Watches every HID device of the maker and splits each into its top-level collections. Matching
// and removal run on the run loop of the thread that called Init.
class CHIDEnum {
public:
    static constexpr std::uint16_t kVendorId = 0x046D;

    CHIDEnum() = default;
    virtual ~CHIDEnum();
    CHIDEnum(const CHIDEnum&) = delete;
    CHIDEnum& operator=(const CHIDEnum&) = delete;

    // Makes the HID manager and schedules it on the calling thread's run loop; 0 when no manager
    // can be made, else 1.
    int Init();
    // Unschedules and drops the manager and lets go of the loop; removals queued on it and not yet
    // handled are dropped on the calling thread, unhandled.
    void Stop();
    // Runs every present device through the arrival path; 0 when there is no device set.
    int EnumerateHIDDevices();
    long GetLongProperty(const devio::IOHIDDeviceRef& device, const char* key, long fallback);

    virtual int ProcessHidDevice(const devio::IOHIDDeviceRef& /*device*/, HID_DeviceInfo* /*info*/,
                                 HID_CollectionInfo* /*collection*/) {
        return 0;
    }
    virtual void ProcessDeviceRemoval(const devio::IOHIDDeviceRef& /*device*/) {}
    void ProcessDeviceArrival(const devio::IOHIDDeviceRef& device);

protected:
    devio::MacOSAbstractionLayer m_layer;

private:
    static void MatchingCallback(void* context, devio::IOReturn result, void* sender, devio::IOHIDDeviceRef device);
    static void RemovalCallback(void* context, devio::IOReturn result, void* sender, devio::IOHIDDeviceRef device);

    // The enumerator a callback context names while its manager is scheduled; none after Stop, so
    // that callbacks the loop still holds do nothing.
    static CHIDEnum* Registered(void* context);
    // The oldest removal queued and not yet handled; null when Stop dropped them.
    devio::IOHIDDeviceRef TakeRemoval();

    devio::IOHIDManagerRef m_manager; // the enumeration thread's
    std::uintptr_t m_context = 0;     // the callbacks' context while registered

    std::mutex m_loopLock;      // guards the loop and the removals
    devio::CFRunLoopRef m_loop; // the Init thread's loop, until Stop
    // The devices of the removals queued on the loop, oldest first: each queued block takes the
    // oldest. Kept here rather than in the blocks, so that Stop lets them go even when the loop
    // lives on without running again.
    std::deque<devio::IOHIDDeviceRef> m_removals;
};

// Sorts collections into HID++ collections and bootloader collections.
class CHPPEnum : public CHIDEnum {
public:
    // Usage page 0xFF00: usage 1 gives 0x10, usage 2 or 4 gives 0x11; anything else 0xFF.
    static std::uint8_t GetReportId(const HID_CollectionInfo* collection);

    virtual int ProcessHPPDevice(const devio::IOHIDDeviceRef&, HID_DeviceInfo*, HID_CollectionInfo*) { return 0; }
    virtual int ProcessHidDFUDevice(const devio::IOHIDDeviceRef&, HID_DeviceInfo*, HID_CollectionInfo*) { return 0; }
};

} // namespace legacy
