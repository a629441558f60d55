#pragma once

#include <memory>
#include <mutex>

#include "devio/Source/IReceiverSlot.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

class SimulatedReceiverSlot;

// A receiver with simulated devices paired to it. It holds the software-present bit of its
// register 0x00; setting and clearing it go out as register writes on the wire of the slot that
// asked, so they appear in that simulator's requests() in wire order. Dropping the last reference
// to the receiver makes its slots fail with DeviceRemoved, as a receiver that went away.
class SimulatedReceiver : public std::enable_shared_from_this<SimulatedReceiver> {
public:
    // The short-register writes of register 0x00 that set and clear the bit.
    static const Report kSetSoftwarePresent;
    static const Report kClearSoftwarePresent;

    // Pairs `device` with this receiver: it now reports bus type 1, and its hardware device has the
    // receiver-slot face.
    std::shared_ptr<SimulatedReceiverSlot> pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                devio::executor job_queue = {});

    bool softwarePresent() const;

    // The receiver's side of the slot operations: once set, a second set writes nothing; a clear
    // writes only while the bit is set.
    devio::future<void> setSoftwarePresent(SimulatedHidppDevice& wire);
    devio::future<void> clearSoftwarePresent(SimulatedHidppDevice& wire);

private:
    devio::future<void> writeBit(SimulatedHidppDevice& wire, bool present);

    mutable std::mutex m_mutex;
    bool m_software_present = false; // m_mutex
};

// The hardware device of one paired device: the simulated device as its Device sees it, with the
// receiver-slot face.
class SimulatedReceiverSlot : public SimulatedHardwareDevice, public devio::IReceiverSlot {
public:
    // SimulatedReceiver::pair makes them.
    static std::shared_ptr<SimulatedReceiverSlot> create(std::shared_ptr<SimulatedHidppDevice> sim,
                                                         std::weak_ptr<SimulatedReceiver> receiver,
                                                         devio::executor job_queue);
    SimulatedReceiverSlot(Key key, std::shared_ptr<SimulatedHidppDevice> sim,
                          std::weak_ptr<SimulatedReceiver> receiver);

    devio::future<void> set_configured_async() override;
    devio::future<void> shutdown_async() override;

private:
    const std::weak_ptr<SimulatedReceiver> m_receiver;
};

} // namespace testsupport
