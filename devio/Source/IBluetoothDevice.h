#pragma once

#include <string>

#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

namespace devio {

// One paired Bluetooth device as the platform's Bluetooth side reports it: its link, the host radio
// it is paired to and connected through, its name and its address.
class IIBluetoothDevice {
public:
    class BtConnect {
    public:
        virtual void onBtConnect(std::string /*radio*/) {}
        virtual void onBtPairingResolve(std::string /*radio*/) {}
        virtual void onBtDisconnect() {}
        virtual ~BtConnect() = default;
    };

    // Raised on the Bluetooth side's own thread, as soon as the link changes.
    class BtFastConnect {
    public:
        virtual void onBtFastConnect(std::string /*radio*/) {}
        virtual void onBtFastDisconnect() {}
        virtual ~BtFastConnect() = default;
    };

    class BtUnpair {
    public:
        virtual void onBtUnpair(std::string /*radio*/) {}
        virtual ~BtUnpair() = default;
    };

    virtual ~IIBluetoothDevice() = default;

    // The link is up at this moment.
    virtual bool realtime_connected() = 0;
    // The radio through which the device of that path and bus type is connected.
    virtual std::string connected_radio(std::string path, BusType bus_type) = 0;
    // Paired to and visible on that radio.
    virtual bool visible_on_radio(std::string radio) = 0;
    // Bluetooth for a classic device, Ble for a low-energy one.
    virtual BusType bus_type() = 0;
    // Empty when the Bluetooth side knows no name.
    virtual std::string name() = 0;
    // The link is still up after a request to the device timed out.
    virtual bool verify_connection_following_timeout() = 0;
    // Equal texts are the same physical device.
    virtual std::string address() = 0;
    // A pairing with that radio exists; with IIBluetoothBus::unknown_radio, a pairing with any.
    virtual bool paired_to_radio(std::string radio) = 0;
};

class IBluetoothDevice : public IIBluetoothDevice,
                         public Producer<IIBluetoothDevice::BtConnect>,
                         public Producer<IIBluetoothDevice::BtFastConnect>,
                         public Producer<IIBluetoothDevice::BtUnpair> {
public:
    ~IBluetoothDevice() override = default;
};

} // namespace devio
