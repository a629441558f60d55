#pragma once

#include "devio/Source/BleProPairing.h"
#include "devio/Source/Future.h"
#include "devio/Source/PairingInfo.h"

namespace devio {

// The hardware device of a device paired to a receiver, as that device's Device reaches the
// receiver behind it. A Device on bus type Ombrix whose hardware device has this face configures
// through the receiver first; the receiver's slot device implements it.
class IReceiverSlot {
public:
    virtual ~IReceiverSlot() = default;
    // The receiver sets its software-present bit (register 0x00), once; DeviceRemoved when the
    // receiver is gone.
    virtual future<void> set_configured_async() = 0;
    // The receiver clears that bit when it is set; DeviceRemoved when the receiver is gone.
    virtual future<void> shutdown_async() = 0;
    // The slot's pairing records as the receiver keeps them. The first record obtained stays with
    // the slot and answers every later call; DeviceRemoved when the receiver is gone, and a failed
    // register read passes through unchanged.
    virtual future<PairingInfo> pairing_info() = 0;
    virtual future<BleProPairing::Info> ble_pro_pairing_info() = 0;
};

} // namespace devio
