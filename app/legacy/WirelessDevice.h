#pragma once

#include <atomic>
#include <cstdint>

#include "app/legacy/Device.h"
#include "app/legacy/HPPStatus.h"
#include "platform/pevents/pevents.h"

namespace legacy {

class CReceiver;

// One device paired to a receiver, reached through the receiver's transport at its device index.
// It follows its link from the receiver's connection notifications, reads its identity, version and
// battery over HID++ 1.0 registers or HID++ 2.0 features, and switches into its update mode for the
// update through the receiver.
class CWirelessDevice : public CDevice {
public:
    static constexpr unsigned kRequestTimeoutMs = 3000;
    // The four bytes of a connection notification from its byte 3 on.
    static constexpr std::size_t kRecordSize = 4;
    // The feature whose events tell a HID++ 2.0 device's resets.
    static constexpr std::uint16_t kWirelessStatusFeature = 0x1D4B;

    enum ActivationStatus : int { kUnknown = 0, kLinked = 1, kLinkLost = 2 };
    enum Protocol : int { kProtocolUnknown = -1, kHidpp10 = 0, kHidpp20 = 1, kHidpp20Major4 = 2 };
    enum WirelessStatus : std::uint32_t { kStatusLinked = 0, kStatusLinkLost = 1, kStatusNoLinkState = 5 };
    enum BatteryStatus : std::uint32_t {
        kBatteryUnknown = 0,
        kBatteryUnreadable = 1,
        kBatteryLow = 2,
        kBatteryGood = 3,
        kBatteryCharging = 4,
        kBatteryCharging2 = 5,
        kBatteryCharging3 = 6,
    };

    CWirelessDevice(CReceiver* receiver, ML_DEVICETYPE deviceType);
    ~CWirelessDevice() override;

    // Completes the device from its connection record; false for a link protocol it cannot serve.
    bool Init(std::uint8_t index, const std::uint8_t* record);
    // Follows the link state the record tells; true while the record still names this device.
    bool Refresh(const std::uint8_t* record);

    ML_STATUS GetRegister(std::uint8_t reg, std::uint8_t length, std::uint8_t* data, HPP_STATUS* out) override;
    ML_STATUS SetRegister(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data, HPP_STATUS* out) override;
    // A register write that waits for `responseLength` bytes of answer, whatever the link state.
    ML_STATUS SetRegisterCommand(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data,
                                 std::uint8_t responseLength, std::uint8_t* response, HPP_STATUS* out);
    ML_STATUS Function(std::uint8_t featureIndex, std::uint8_t functionId, std::uint8_t length, std::uint8_t* data,
                       HPP_STATUS* out);
    bool IsTag(long kind, std::uint64_t value) override;
    FirmwareVersion GetFirmwareVersion() override;
    ML_STATUS Unpair() override;
    neosmart::neosmart_event_t LinkedEvent() override { return m_linked; }
    neosmart::neosmart_event_t LinkLostEvent() override { return m_linkLost; }

    int GetProtocolVersion();
    // The protocol version as last probed, without asking the device.
    int KnownProtocolVersion() const { return m_protocol; }
    ML_STATUS GetFeatureIndex(std::uint16_t featureId, std::uint8_t& index);
    ML_STATUS GetHPP2FirmwareVersion(FirmwareVersion& version);
    // `data` is a battery notification's bytes (kind 1: register 0x0D layout, 0: register 0x07), or
    // null to read the device.
    std::uint32_t RefreshBatteryStatus(const std::uint8_t* data, int kind);
    std::uint32_t RefreshHPP1BatteryStatus(const std::uint8_t* data, int kind);
    std::uint32_t RefreshHPP2BatteryStatus();
    std::uint32_t GetBatteryStatus() const;
    std::uint32_t GetWirelessStatus() const;
    void FetchDeviceName();
    void FetchDevicePairingInfo(const std::uint8_t* record);
    std::uint8_t GetDeviceIndex() const { return m_index; }
    // Marks the link lost without a notification.
    void ResetActivationStatus();
    // Set while the update through the receiver switches the device into its update mode.
    void SetDFUActivation(bool active) { m_activating = active; }
    bool DFUActivation() const { return m_activating; }
    CReceiver* Receiver() const { return m_receiver; }

    // Sends the device's update-mode entry code; 2 without a target.
    static ML_STATUS ActivateDFUModeOnDevice(CWirelessDevice* target);

    // The model id a connection record names.
    static std::uint32_t GetModelId(const std::uint8_t* record);

private:
    bool LinkUp() const { return m_activation != kLinkLost; }
    // Gives a link-down answer without traffic.
    static ML_STATUS LinkDown(HPP_STATUS* out);
    static ML_STATUS Report(HPP_STATUS status, HPP_STATUS* out);
    bool SpeaksHidpp20();
    ML_STATUS CachedFeatureIndex(std::atomic<std::uint8_t>& cache, std::uint16_t featureId, std::uint8_t& index);

    CReceiver* const m_receiver;
    std::uint8_t m_index = 0;
    std::atomic<int> m_activation{kUnknown};
    std::atomic<int> m_protocol{kProtocolUnknown};
    std::atomic<bool> m_activating{false};
    std::atomic<std::uint8_t> m_firmwareFeature{0xFF};
    std::atomic<std::uint8_t> m_batteryFeature{0xFF};
    std::atomic<std::uint8_t> m_dfuFeature{0xFF};
    std::atomic<std::uint8_t> m_wirelessStatusFeature{0xFF};
    std::atomic<int> m_batteryFailures{0};
    const neosmart::neosmart_event_t m_linked = neosmart::CreateEvent(true, false);
    const neosmart::neosmart_event_t m_linkLost = neosmart::CreateEvent(true, false);
};

} // namespace legacy
