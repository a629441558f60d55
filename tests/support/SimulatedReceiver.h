#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>

#include "devio/Source/IReceiverSlot.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

class SimulatedReceiverSlot;

// What a receiver of the older families answers on its own registers.
struct LegacyReceiverAnswers {
    int paired = 0;     // register 0x02, byte 1: devices connected
    int announced = -1; // connection notifications sent when asked to announce; -1: as many as paired
    // Register 0xF1, items 1 to 4.
    std::uint8_t major = 0x12;
    std::uint8_t minor = 0x09;
    std::uint16_t build = 0x0030;
    std::optional<std::uint16_t> variant; // none: item 3 answers "invalid value" (error 3)
    std::uint8_t bootloader_major = 0x01;
    std::uint8_t bootloader_minor = 0x02;
    std::array<std::uint8_t, 4> serial = {0xDE, 0xAD, 0x10, 0x05};
    // Called on the writer's thread, once the entry code written to register 0xF0 is acknowledged:
    // the receiver is leaving for its bootloader. It must not write to the device.
    std::function<void()> on_bootloader_entry;
};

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

    // A receiver of the older families: a HID++ 1.0 device at index 0xFF answering its firmware
    // items (0xF1), serial number (0xB5 item 3), activity counters (0xB3) and connection registers
    // (0x00, 0x02); asked to announce its devices (0x02 written with 02 00 00) it sends one
    // connection notification (0x41) per device. Every other register is stored and read back.
    static std::shared_ptr<SimulatedHidppDevice> legacy(LegacyReceiverAnswers answers = {});
    // A notification of the receiver: report 0x10, index, sub-id, three parameter bytes.
    static Report legacyNotification(std::uint8_t index, std::uint8_t sub_id, std::uint8_t p0 = 0,
                                     std::uint8_t p1 = 0, std::uint8_t p2 = 0);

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
