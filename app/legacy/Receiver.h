#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/legacy/Device.h"
#include "app/legacy/HIDTypes.h"
#include "app/legacy/HPPDevice.h"
#include "app/legacy/ReportBytes.h"
#include "platform/runloop/RunLoop.h"

namespace legacy {

// A receiver: HID++ 1.0 register access through its transport, the scan that learns how many
// devices are paired, the activity poller, and the receiver notifications. The kinds differ in
// name, pairing-lock register and the notifications they handle.
class CReceiver : public CDevice, public CHPPDevice {
public:
    static constexpr std::uint8_t kReceiverIndex = 0xFF;
    static constexpr unsigned kRegisterTimeoutMs = 3000;
    static constexpr std::uint32_t kReceiverFlags = 262;

    CReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType);
    ~CReceiver() override;

    // Model id, USB ids, name, capability flags; 1.
    int Init(const HID_DeviceInfo* info);
    // Starts the transport, reads serial number and firmware, announces the receiver; 0 when the
    // transport cannot start.
    int Start() override;
    void Stop() override;
    ML_STATUS GetRegister(std::uint8_t reg, std::uint8_t length, std::uint8_t* data, HPP_STATUS* out) override;
    ML_STATUS SetRegister(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data, HPP_STATUS* out) override;
    bool IsTag(long kind, std::uint64_t value) override;
    FirmwareVersion GetFirmwareVersion() override;
    ML_STATUS Open(unsigned timeoutSeconds) override;
    void ScanActivity(unsigned periodMs) override;
    virtual ML_STATUS UnpairDeviceAtIndex(std::uint8_t index) = 0;

    // True only the first time: a receiver starts once, later collections are only stored.
    bool FirstStart() { return !m_startClaimed.exchange(true); }

    ML_STATUS Scan();
    // Set while the receiver itself is switched into its update mode, with no device of its own to
    // wait for.
    void SetDFUActivation(bool active) { m_activating = active; }
    bool DFUActivation() const { return m_activating; }
    // The paired device the receiver records as under update through it; 0 when none. Reading it
    // leaves the record; taking it clears the record.
    void SetDeviceUnderUpdate(ML_HANDLE handle) { m_deviceUnderUpdate = handle; }
    ML_HANDLE DeviceUnderUpdate() const { return m_deviceUnderUpdate; }
    ML_HANDLE TakeDeviceUnderUpdate() { return m_deviceUnderUpdate.exchange(0); }
    // The retry timer's tick for the receiver of that handle.
    static void TimerCallBack(ML_HANDLE handle);
    void RetryReceiverScan();

protected:
    void ProcessSpontaneous(const std::uint8_t* report, std::size_t length) override;

    // What a kind does differently.
    virtual std::string MakeName() = 0;
    virtual bool ReadsSerialNumber() const { return false; }
    virtual std::uint8_t LockStateNotification() const { return 0x4A; }
    virtual bool HandlesDisconnection() const { return false; }
    virtual bool HandlesDeviceReset() const { return false; }
    // Whether a battery or reset notification for `index` is taken as one.
    virtual bool TakesDeviceNotification(std::uint8_t /*index*/) { return true; }
    // Writes the pairing-lock register for Open: 0 closes it, 1..254 open it for that long.
    virtual ML_STATUS WriteLock(unsigned timeoutSeconds);

    void OnDeviceArrival(std::uint8_t index, const std::uint8_t* record);
    void OnDeviceRemoval(std::uint8_t index);
    void OnDeviceReset(std::uint8_t index);
    // `data` is the notification from its byte 3 on; kind 1: register 0x0D layout, 0: register 0x07.
    void OnDeviceBatteryChange(std::uint8_t index, const std::uint8_t* data, int kind);
    void OnDeviceEvent(const ReportBytes& report);
    void OnLockStateChange(bool open, std::uint8_t reason);

    ML_WIRELESSTYPE WirelessType() const { return m_wirelessType; }

private:
    void ReadSerialNumber();
    void StartRetryTimer();
    void CancelRetryTimer();
    void Poll();
    void PollRound(std::uint8_t (&baseline)[16], bool (&active)[6]);

    const ML_WIRELESSTYPE m_wirelessType;
    std::atomic<int> m_expected{0};        // paired devices still expected to announce themselves
    std::atomic<bool> m_lockClosedByUs{false};
    std::atomic<bool> m_startClaimed{false};
    std::atomic<bool> m_activating{false};
    std::atomic<ML_HANDLE> m_deviceUnderUpdate{0};

    std::mutex m_timerLock; // guards the timer fields
    std::weak_ptr<platform::RunLoop> m_timerLoop;
    std::optional<platform::RunLoop::TimerId> m_timer;
    int m_retryCount = 0;

    std::mutex m_pollerLock; // guards the poller thread
    std::thread m_poller;
    const neosmart::neosmart_event_t m_pollerStop;
    std::atomic<unsigned> m_scanPeriod{0};
};

// Receivers of wireless type 4 (and 9, through the gaming class).
class CMLReceiver : public CReceiver {
public:
    CMLReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType);
    ~CMLReceiver() override;
    ML_STATUS UnpairDeviceAtIndex(std::uint8_t index) override;

protected:
    std::string MakeName() override;
    bool ReadsSerialNumber() const override { return true; }
    bool HandlesDisconnection() const override { return true; }
    bool HandlesDeviceReset() const override { return true; }
    bool TakesDeviceNotification(std::uint8_t index) override;
};

class CMLGamingReceiver : public CMLReceiver {
public:
    explicit CMLGamingReceiver(devio::IOHIDDeviceRef device);
    ~CMLGamingReceiver() override;

protected:
    std::string MakeName() override;
};

// Receivers of wireless types 2, 3 and 10.
class CVelqaReceiver : public CReceiver {
public:
    CVelqaReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType);
    ~CVelqaReceiver() override;
    ML_STATUS UnpairDeviceAtIndex(std::uint8_t) override { return ML_NOT_SUPPORTED; }

protected:
    std::string MakeName() override;
};

// Receivers of wireless type 0: their lock register is 0x70 and their lock notification 0x46.
class CCindralReceiver : public CReceiver {
public:
    explicit CCindralReceiver(devio::IOHIDDeviceRef device);
    ~CCindralReceiver() override;
    ML_STATUS UnpairDeviceAtIndex(std::uint8_t) override { return ML_NOT_SUPPORTED; }

protected:
    std::string MakeName() override;
    std::uint8_t LockStateNotification() const override { return 0x46; }
    ML_STATUS WriteLock(unsigned timeoutSeconds) override;
};

} // namespace legacy
