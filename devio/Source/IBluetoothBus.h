#pragma once

#include <memory>
#include <string>

#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

class IBluetoothDevice;

// A platform's Bluetooth side as a pairing filter follows it: which Bluetooth device is paired on a
// hardware path, and host radios (adapters) coming and going.
class IIBluetoothBus {
public:
    class RadioArrivalRemovalExternal {
    public:
        virtual void onRadioArrival(std::string /*radio*/) {}
        virtual void onRadioRemoval(std::string /*radio*/) {}
        virtual ~RadioArrivalRemovalExternal() = default;
    };

    // The radio of a device whose radio is not known yet.
    static constexpr const char* unknown_radio = "unknown";

    virtual ~IIBluetoothBus() = default;
    // Empty when no device is paired on that path.
    virtual std::shared_ptr<IBluetoothDevice> device_paired_on_path(std::string path) = 0;
};

class IBluetoothBus : public IIBluetoothBus, public Producer<IIBluetoothBus::RadioArrivalRemovalExternal> {
public:
    ~IBluetoothBus() override = default;
};

} // namespace devio
