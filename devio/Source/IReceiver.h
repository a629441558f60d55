#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/BleProPairing.h"
#include "devio/Source/Future.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

namespace devio {

class IDevice;

// A receiver with its paired devices. The nested enumerations carry the receiver's one-byte
// notification codes unchanged; their values are not named.
class IIReceiver {
public:
    class BleProDiscovery {
    public:
        enum class State : std::uint8_t {};
        enum class ErrorType : std::uint8_t {};
        enum class Status : std::uint8_t {};

        virtual void onDiscoveryDeviceAdvertise(std::shared_ptr<IDevice> /*receiver*/,
                                                ProtocolType /*protocol*/, DeviceType /*type*/, int,
                                                std::string, int, int,
                                                ::devio::BleProPairing::AuthenticationMethod, std::string) {}
        virtual void onDiscoveryStatusChange(std::shared_ptr<IDevice> /*receiver*/, State, ErrorType) {}
        virtual void onDiscoveryDeviceRecovery(std::shared_ptr<IDevice> /*receiver*/,
                                               ProtocolType /*protocol*/, int, std::string, int, unsigned int,
                                               std::string) {}
        virtual ~BleProDiscovery() = default;
    };

    class BleProPairing {
    public:
        // Only "paired" is named; every other state is the receiver's byte as it came.
        enum class State : std::uint8_t { Paired = 2 };
        enum class ErrorType : std::uint8_t {};
        enum class PassKeyCode : std::uint8_t {};

        virtual void onPairingStatusChange(std::shared_ptr<IDevice> /*receiver*/, std::string, int, State,
                                           ErrorType) {}
        virtual void onPassKeyDisplay(std::shared_ptr<IDevice> /*receiver*/, std::string, std::vector<Byte>) {
        }
        virtual void onPassKeyEntry(std::shared_ptr<IDevice> /*receiver*/, std::string, PassKeyCode) {}
        virtual ~BleProPairing() = default;
    };

    class DfuControlTimeout {
    public:
        virtual void onDfuControlTimeout(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~DfuControlTimeout() = default;
    };

    class LockingChange {
    public:
        enum class State : std::uint8_t {};
        enum class ErrorType : std::uint8_t {};

        virtual void onLockingChange(std::shared_ptr<IDevice> /*receiver*/, State, ErrorType) {}
        virtual ~LockingChange() = default;
    };

    class RegisterZeroOverwritten {
    public:
        virtual void onRegisterZeroOverwritten() {}
        virtual ~RegisterZeroOverwritten() = default;
    };

    // The receiver's DFU-control register: the bootloader switch and its two parameter bytes.
    struct DfuControlInfo {
        bool enabled = false;
        int byte_6 = 0;
        int byte_7 = 0;
    };

    // The firmware of one of the receiver's entities.
    struct FirmwareInfo {
        int type = 0;
        int major = 0;
        int minor = 0;
        int build = 0;
        std::vector<Byte> extra;
    };

    // The kinds of pairing a receiver offers (`pairing_method`); the receiver face of a bus
    // without a receiver (an accessory bus) answers `kPairingNone`.
    static constexpr int kPairingBlePro = 0;
    static constexpr int kPairingOmbrix = 1;
    static constexpr int kPairingOmbrixReady = 2;
    static constexpr int kPairingNone = 3;

    virtual ~IIReceiver() = default;

    virtual std::vector<std::shared_ptr<IDevice>> paired_devices() = 0;
    // The receiver's own device object.
    virtual std::shared_ptr<IDevice> device() = 0;
    virtual bool get_activity() = 0;
    virtual int get_max_pairable_device_count() = 0;
    virtual std::uint32_t get_serial_number(unsigned int index) = 0;
    virtual int pairing_method() = 0;
    virtual bool is_lock_open() const = 0;
    virtual bool open_lock() = 0;
    virtual bool open_lock_TV2() = 0;
    virtual bool close_lock() = 0;
    virtual bool unpair(int slot) = 0;
    virtual bool ble_pro_read_discovery_status(BleProDiscovery::Status* status) = 0;
    virtual bool ble_pro_perform_discovery(BleProDiscovery::Status status, int value) = 0;
    virtual bool ble_pro_pair(std::string address, ::devio::BleProPairing::AuthenticationMethod method,
                              int value) = 0;
    virtual bool ble_pro_cancel_pairing() = 0;
    virtual bool ble_pro_unpair(int slot) = 0;
    virtual bool enter_dfu(int index, char c1, char c2, char c3) = 0;
    virtual future<DfuControlInfo> read_dfu_control() = 0;
    virtual future<void> set_dfu_control(bool enable, std::vector<Byte> parameters) = 0;
    virtual bool start_session(std::vector<Byte> parameters, Byte* result) = 0;
    virtual bool set_passwd0(std::vector<Byte> parameters, Byte* result) = 0;
    virtual bool mdf_get_info(Byte* b1, Byte* b2, Byte* b3) = 0;
    virtual bool mdf_disable_features(Byte features) = 0;
    virtual bool mdf_enable_features(Byte features) = 0;
    virtual future<std::vector<Byte>> read_unique_identifier_async() = 0;
    virtual bool read_unique_identifier(std::vector<Byte>* identifier) = 0;
    virtual future<FirmwareInfo> read_fw_info(int entity) = 0;
};

// A receiver with its five event producers (and no job-queue access of its own).
class IReceiver : public IIReceiver,
                  public Producer<IIReceiver::BleProDiscovery>,
                  public Producer<IIReceiver::BleProPairing>,
                  public Producer<IIReceiver::DfuControlTimeout>,
                  public Producer<IIReceiver::LockingChange>,
                  public Producer<IIReceiver::RegisterZeroOverwritten> {
public:
    ~IReceiver() override = default;
};

} // namespace devio
