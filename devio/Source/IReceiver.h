#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/BleProPairing.h"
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
        enum class State : std::uint8_t {};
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

    virtual ~IIReceiver() = default;

    // The kind of pairing the receiver offers: 0 BLE Pro, 1 Ombrix, 2 Ombrix-ready; the receiver
    // face of an accessory bus answers 3.
    virtual int pairing_method() = 0;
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
