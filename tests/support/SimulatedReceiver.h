#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IReceiverSlot.h"
#include "devio/Source/ReceiverStub.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

class SimulatedReceiverSlot;

// A receiver with simulated devices paired to it. It holds the software-present bit of its
// register 0x00; setting and clearing it go out as register writes on the wire of the slot that
// asked, so they appear in that simulator's requests() in wire order. Dropping the last reference
// to the receiver makes its slots fail with DeviceRemoved, as a receiver that went away.
//
// It is the bus of its slots, so that a Device over a slot finds it as its receiver, of the pairing
// method a test sets (Ombrix at first); its other receiver operations answer neutrally.
class SimulatedReceiver : public devio::IHardwareBus,
                          public devio::ReceiverStub,
                          public std::enable_shared_from_this<SimulatedReceiver> {
public:
    // The short-register writes of register 0x00 that set and clear the bit.
    static const Report kSetSoftwarePresent;
    static const Report kClearSoftwarePresent;

    // Pairs `device` with this receiver: it now reports bus type 1, and its hardware device has the
    // receiver-slot face.
    std::shared_ptr<SimulatedReceiverSlot> pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                devio::executor job_queue = {});

    bool softwarePresent() const;

    void setPairingMethod(int method);
    int pairing_method() override;
    // No Device stands for the simulated receiver itself.
    std::shared_ptr<devio::IDevice> device() override { return {}; }
    // The slots paired and still held by someone.
    std::vector<std::shared_ptr<devio::IHardwareDevice>> devices() override;

    // The pairing records the receiver keeps for one slot.
    struct PairingRecords {
        devio::PairingInfo pairing;
        devio::BleProPairing::Info ble_pro;
    };
    // The records of the slot numbered `slot` (pair() numbers slots from 1 in pairing order). A slot
    // without records reads zeros.
    void setPairingRecords(int slot, PairingRecords records);
    // Every record read fails with `code` until cleared (nullopt).
    void failPairingReads(std::optional<devio::ErrorCode> code);
    // The record reads the receiver answered or failed, over all its slots.
    int pairingReads() const;
    // One read of a slot's records; throws the devio exception of a failed read.
    PairingRecords readPairingRecords(int slot);

    // The receiver's side of the slot operations: once set, a second set writes nothing; a clear
    // writes only while the bit is set.
    devio::future<void> setSoftwarePresent(SimulatedHidppDevice& wire);
    devio::future<void> clearSoftwarePresent(SimulatedHidppDevice& wire);

private:
    devio::future<void> writeBit(SimulatedHidppDevice& wire, bool present);

    mutable std::mutex m_mutex;
    bool m_software_present = false;                            // m_mutex
    int m_pairing_method = kPairingOmbrix;                      // m_mutex
    std::vector<std::weak_ptr<SimulatedReceiverSlot>> m_paired; // m_mutex
    int m_slots = 0;                                            // m_mutex
    std::map<int, PairingRecords> m_records;                    // m_mutex
    std::optional<devio::ErrorCode> m_read_failure;             // m_mutex
    int m_pairing_reads = 0;                                    // m_mutex
};

// The hardware device of one paired device: the simulated device as its Device sees it, with the
// receiver-slot face.
class SimulatedReceiverSlot : public SimulatedHardwareDevice, public devio::IReceiverSlot {
public:
    // SimulatedReceiver::pair makes them.
    static std::shared_ptr<SimulatedReceiverSlot> create(std::shared_ptr<SimulatedHidppDevice> sim,
                                                         std::weak_ptr<SimulatedReceiver> receiver, int slot,
                                                         devio::executor job_queue);
    SimulatedReceiverSlot(Key key, std::shared_ptr<SimulatedHidppDevice> sim,
                          std::weak_ptr<SimulatedReceiver> receiver, int slot);

    int slot() const { return m_slot; }

    devio::future<void> set_configured_async() override;
    devio::future<void> shutdown_async() override;
    // The first record read is kept and answers every later call; a failed read keeps nothing.
    devio::future<devio::PairingInfo> pairing_info() override;
    devio::future<devio::BleProPairing::Info> ble_pro_pairing_info() override;

private:
    template <typename Record>
    devio::future<Record> keptOrRead(std::optional<Record>& kept,
                                     Record SimulatedReceiver::PairingRecords::*which);

    const std::weak_ptr<SimulatedReceiver> m_receiver;
    const int m_slot;
    std::mutex m_mutex;
    std::optional<devio::PairingInfo> m_pairing;         // m_mutex
    std::optional<devio::BleProPairing::Info> m_ble_pro; // m_mutex
};

} // namespace testsupport
