#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IReceiverSlot.h"
#include "devio/Source/ReceiverStub.h"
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

// The receiver as a USB device of its own.
struct SimReceiverConfig {
    // An id of the range kept for tests (0xFF00-0xFFFE). One the library's receiver table does not
    // know is listed there while the receiver lives, with these slots and pairing the BLE Pro way
    // or else the Ombrix way.
    int pid = 0xFF01;
    std::string path = "sim://receiver/0";
    int slots = 6;
    // A BLE Pro receiver: names in numbered parts (0xB5 pages 0x61 + slot), discovery (0xC0) and
    // pairing by address (0xC1). Other receivers refuse those two registers.
    bool ble_pro = false;
};

// One firmware entity of the receiver (register 0xF4).
struct SimReceiverFirmware {
    std::uint8_t type = 0; // 0 application, 1 bootloader
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
    std::array<std::uint8_t, 5> extra{};
};

// The receiver's registers besides its slots: what a test sets, and what was last written.
struct SimReceiverRegisters {
    std::array<std::uint8_t, 3> config_pending{}; // 0x03
    std::uint8_t discovery_status = 0;             // 0xC0: the status last written (BLE Pro)
    std::vector<std::uint8_t> dfu_entry;           // 0xF0: the three code bytes of the last entry
    // 0xF4 by entity; an entity not listed is refused.
    std::map<std::uint8_t, SimReceiverFirmware> firmware{{0, {0, 0x12, 0x05, 0x002A, {}}},
                                                         {1, {1, 0x01, 0x02, 0x0007, {}}}};
    // 0xF5: the flag, the two bytes read after it, and bytes 8 to 10 of the last write.
    bool dfu_enabled = false;
    std::uint8_t dfu_byte_6 = 30;
    std::uint8_t dfu_byte_7 = 1;
    std::vector<std::uint8_t> dfu_written;
    // 0xF7 and 0xF8: the parameter bytes of the last write, and byte 4 of the answer.
    std::vector<std::uint8_t> session;
    std::uint8_t session_answer = 0x01;
    std::vector<std::uint8_t> password;
    std::uint8_t password_answer = 0x01;
    // 0xF9 read: byte 0 is the enabled features, which a 0xF9 write clears and a 0xFA write sets.
    std::array<std::uint8_t, 3> mdf{0xFF, 0x00, 0x00};
    std::vector<std::uint8_t> unique_id{0x5A, 0x17, 0x42, 0x99}; // 0xFB, as many bytes as given
};

// A BLE Pro device within the receiver's reach: advertised while discovery runs, paired by address.
struct SimBleProDevice {
    std::array<std::uint8_t, 6> address{}; // in the order the advertisement carries it
    int pid = 0;
    std::uint8_t device_type = 2;
    std::string name;
    std::uint8_t authentication = 0;
    std::vector<std::uint8_t> pass_key; // shown (0x4D) while pairing when not empty
};

// How the receiver replays its paired devices when register 0x02 is written.
struct SimReplay {
    bool after_answer = false; // the arrivals follow the write's answer, with the next request
    int duplicate_slot = -1;   // this slot's arrival comes twice
    int missing_slot = -1;     // this slot's arrival does not come (its device still counts)
    int announced = -1;        // only the first this many arrivals come; -1: all
};

// A receiver with simulated devices paired to it. It holds the software-present bit of its
// register 0x00; setting and clearing it go out as register writes on the wire of the slot that
// asked, so they appear in that simulator's requests() in wire order. Dropping the last reference
// to the receiver makes its slots fail with DeviceRemoved, as a receiver that went away.
//
// As a USB device (usbDevice(), or a node of the in-memory HID layer) it speaks HID++ 1.0 from its
// own state on a Hidpp10 simulator at device index 0xFF, answering in order from that simulator's
// read thread: register 0x00 (its notification flags), 0x02 (count; writing 0x02 replays one 0x41
// per paired device before the answer, as SimReplay says), 0x03, 0xB2 (lock and unpair, with their
// 0x4A and 0x40 notifications), 0xB3 (activity), the 0xB5 pages of names (0x40 + slot, or in parts
// at 0x61 + slot on a BLE Pro receiver), pairing records (0x20 + slot, BLE Pro 0x51 + slot) and
// serial numbers (0x30 to 0x35), BLE Pro discovery and pairing (0xC0, 0xC1), and the registers of
// SimReceiverRegisters (0xF0, 0xF4, 0xF5, 0xF7 to 0xFB). A read of a register it does not have,
// or of an entity or page it does not hold, gets an 0x8F error; so does any HID++ 2.0 request
// (error 0x01).
// Slot i holds a simulated device of device index i + 1: requests to that index reach it, and its
// answers come back through the receiver; a request to an empty slot or one whose link is down gets
// an 0x8F error.
//
// It is the bus of its slots, so that a Device over a slot finds it as its receiver, of the pairing
// method a test sets (Ombrix at first); its other receiver operations answer neutrally.
class SimulatedReceiver : public devio::IHardwareBus,
                          public devio::ReceiverStub,
                          public std::enable_shared_from_this<SimulatedReceiver> {
public:
    static constexpr std::uint8_t kUnreachable = 0x09; // the 0x8F error code for a slot it cannot reach

    SimulatedReceiver();
    explicit SimulatedReceiver(SimReceiverConfig config);
    ~SimulatedReceiver();
    SimulatedReceiver(const SimulatedReceiver&) = delete;
    SimulatedReceiver& operator=(const SimulatedReceiver&) = delete;

    // The receiver's own link and the hardware device over it (made once). The link answers only
    // while the receiver exists.
    SimulatedHidppDevice& wire();
    std::shared_ptr<SimulatedHidppDevice> sharedWire();
    const SimReceiverConfig& config() const;
    std::shared_ptr<SimulatedHardwareDevice> usbDevice(devio::executor job_queue = {});

    // Puts a device of `pid` into `slot` without telling anyone, as one paired before.
    std::shared_ptr<SimulatedHidppDevice> place(int slot, int pid, std::uint8_t device_type = 2,
                                                std::string name = "Paired device",
                                                SimPersonality personality = SimPersonality::FeatureBased);
    std::shared_ptr<SimulatedHidppDevice> slot(int slot) const;
    // Empties the slot without telling anyone, as an unpairing by another program while away.
    void unplace(int slot);
    // The slot's link goes up or down, announced with 0x41.
    void link(int slot, bool up);
    // The name the receiver keeps for the slot's device, changed without telling anyone.
    void rename(int slot, std::string name);
    // Any report, malformed ones too, from the receiver's read thread.
    void notify(Report report);
    // Another program writes register 0x00; the receiver echoes the write.
    void overwriteRegisterZero(std::uint8_t flags);
    std::uint8_t registerZero() const;
    // The next `count` replays (or, with count 0, every replay from now on).
    void replay(SimReplay how, std::size_t count = 0);
    void setActivity(std::vector<std::uint8_t> counters);
    // Serial number n (1 to 6) of register 0xB5 page 0x2F + n.
    void setSerialNumber(int n, std::uint32_t serial);
    SimReceiverRegisters registers() const;
    void setRegisters(SimReceiverRegisters registers);
    // A BLE Pro device comes within reach.
    void inRange(SimBleProDevice device);

    // The short-register writes of register 0x00 that set and clear the bit.
    static const Report kSetSoftwarePresent;
    static const Report kClearSoftwarePresent;

    // Pairs `device` with this receiver: it now reports bus type 1, and its hardware device has the
    // receiver-slot face.
    std::shared_ptr<SimulatedReceiverSlot> pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                devio::executor job_queue = {});

    bool softwarePresent() const;

    // A receiver of the older families: the receiver's link at index 0xFF with its notification
    // flags (0x00), count and replay (0x02: asked to announce, it sends one connection notification
    // 0x41 per announced device) and activity counters (0xB3) as above, but no slots to route to;
    // it answers its firmware items (0xF1) and serial number (0xB5 item 3). Every other register is
    // stored and read back. The link holds the receiver's state.
    static std::shared_ptr<SimulatedHidppDevice> legacy(LegacyReceiverAnswers answers = {});
    // The same receiver with its slots: requests to a slot's device index reach the device placed
    // there. Its register 0xF0 reads back the last entry written; an update entry for a slot's
    // device (its code, then the device index) makes that slot's link drop and return, as the
    // device restarts into its update mode.
    static std::shared_ptr<SimulatedReceiver> olderFamily(LegacyReceiverAnswers answers = {});
    // A notification of the receiver: report 0x10, index, sub-id, three parameter bytes.
    static Report legacyNotification(std::uint8_t index, std::uint8_t sub_id, std::uint8_t p0 = 0,
                                     std::uint8_t p1 = 0, std::uint8_t p2 = 0);

    void setPairingMethod(int method);
    int pairing_method() override;
    // No Device stands for the simulated receiver itself.
    std::shared_ptr<devio::IDevice> device() override { return {}; }
    // The slots paired and still held by someone.
    std::vector<std::shared_ptr<devio::IHardwareDevice>> devices() override;

    // The pairing records the receiver keeps for one slot, which its register pages (0x20 + slot,
    // 0x51 + slot) and the slot face of pair() both answer from. place() gives a slot records of its
    // product id; a slot without records reads zeros.
    struct PairingRecords {
        devio::PairingInfo pairing;
        devio::BleProPairing::Info ble_pro;
    };
    // Slots count from 0; pair() takes them in pairing order.
    void setPairingRecords(int slot, PairingRecords records);
    // Every record read of the slot face fails with `code` until cleared (nullopt).
    void failPairingReads(std::optional<devio::ErrorCode> code);
    // The record reads the receiver answered or failed, over all its slots.
    int pairingReads() const;
    // One read of a slot's records; throws the devio exception of a failed read.
    PairingRecords readPairingRecords(int slot);

    // The receiver's side of the slot operations: once set, a second set writes nothing; a clear
    // writes only while the bit is set.
    devio::future<void> setSoftwarePresent(SimulatedHidppDevice& wire);
    devio::future<void> clearSoftwarePresent(SimulatedHidppDevice& wire);

    struct Radio;
    // Made by the factories above.
    explicit SimulatedReceiver(std::shared_ptr<Radio> radio);

private:
    devio::future<void> writeBit(SimulatedHidppDevice& wire, bool present);

    std::shared_ptr<Radio> m_radio;

    mutable std::mutex m_mutex;
    bool m_software_present = false;                            // m_mutex
    int m_pairing_method = kPairingOmbrix;                      // m_mutex
    std::vector<std::weak_ptr<SimulatedReceiverSlot>> m_paired; // m_mutex
    int m_slots = 0;                                            // m_mutex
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
