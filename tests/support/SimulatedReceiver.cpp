/*
 * Simulates a receiver for tests: a register-level wire that answers receiver requests, and a
 * slot-based hardware face that hands paired devices to the library. The shared Radio owns the
 * slots, the register values, pairing records and the BLE Pro devices within reach, all under one
 * mutex. Handlers installed on the wire hold the Radio weakly and answer from that state. Requests
 * for other device indices are routed to the simulated device in the addressed slot. Notifications
 * are built under the lock and sent on the wire only after it is released.
 */
#include "support/SimulatedReceiver.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "app/legacy/BootloaderCodes.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/IReceiver.h"
#include "devio/Source/ReceiverTable.h"

namespace testsupport {

namespace simulated_receiver_detail {

// Bus type given to every device reached through a receiver, both to devices made for a slot and
// to devices passed to pair.
constexpr int kReceiverBusType = 1;
// Error code returned for an unknown firmware entity, an unknown BLE Pro pairing action or an
// unknown firmware-info item of the older family.
constexpr std::uint8_t kInvalidValue = 3;
// A long register's answer carries this many parameter bytes, which are report bytes 4 to 19 of a
// long report.
constexpr std::size_t kLongParameters = 16;

// Fails a slot-face call whose receiver has already been destroyed, recording the removal error in
// the failed future.
template <typename T = void>
devio::future<T> receiverGone() {
    return devio::record_and_fail<T>(devio::ErrorCode::DeviceRemoved);
}

} // namespace simulated_receiver_detail

namespace simulated_receiver_detail {

// Report id of short reports, which are seven bytes long here.
constexpr std::uint8_t kShortId = 0x10;
constexpr std::uint8_t kLongId = 0x11;
// Full length of a long report: its four header bytes plus kLongParameters parameter bytes.
constexpr std::size_t kLongSize = 20;
// Device index that addresses the receiver itself rather than one of its slots.
constexpr std::uint8_t kReceiverIndex = 0xFF;
constexpr std::uint8_t kSetShort = 0x80;
constexpr std::uint8_t kGetShort = 0x81;
constexpr std::uint8_t kSetLong = 0x82;
constexpr std::uint8_t kGetLong = 0x83;
// Sub id of the error report that route sends when a slot cannot be reached.
constexpr std::uint8_t kErrorSubId = 0x8F;
constexpr std::uint8_t kInvalidAddress = 0x02;
// Registers follow. The names are the ones the handlers in install and installConnections are
// registered under.
constexpr std::uint8_t kRegisterZero = 0x00;
constexpr std::uint8_t kConnectionState = 0x02;
constexpr std::uint8_t kConfigPending = 0x03;
constexpr std::uint8_t kPairing = 0xB2;
constexpr std::uint8_t kActivity = 0xB3;
constexpr std::uint8_t kPages = 0xB5;
constexpr std::uint8_t kDiscovery = 0xC0;
constexpr std::uint8_t kBleProPairing = 0xC1;
constexpr std::uint8_t kDfuEntry = 0xF0;
constexpr std::uint8_t kFirmwareInfo = 0xF4;
constexpr std::uint8_t kDfuControl = 0xF5;
constexpr std::uint8_t kSession = 0xF7;
constexpr std::uint8_t kPassword = 0xF8;
constexpr std::uint8_t kMdfDisable = 0xF9;
constexpr std::uint8_t kMdfEnable = 0xFA;
constexpr std::uint8_t kUniqueId = 0xFB;
// Actions and parameter values read from request byte 4 follow. Several of them share a value, and
// each is only compared within the handler that reads it.
constexpr std::uint8_t kReplayAll = 0x02;
constexpr std::uint8_t kOpenLock = 0x01;
constexpr std::uint8_t kCloseLock = 0x02;
constexpr std::uint8_t kUnpair = 0x03;
// Actions of the BLE Pro pairing register, read from request byte 4 by bleProPairing.
constexpr std::uint8_t kPairAddress = 0x01;
constexpr std::uint8_t kCancelPairing = 0x02;
// First sub-address of each page kind. Each kind holds one page per slot, kPagesPerKind in all,
// starting at its first sub-address.
constexpr std::uint8_t kPairingPage = 0x20;
constexpr std::uint8_t kNamePage = 0x40;
constexpr std::uint8_t kBleProPairingPage = 0x51;
constexpr std::uint8_t kNamePartsPage = 0x61;
constexpr std::uint8_t kPagesPerKind = 0x10;
constexpr std::uint8_t kSerialPage = 0x2F; // serial n at 0x2F + n
// Serial pages are sub-addresses 0x30 to 0x35, since page accepts only sub-addresses above
// kSerialPage.
constexpr std::uint8_t kSerialPages = 6;
// Item of the pages register at which the older family answers with its own serial number instead
// of a slot page.
constexpr std::uint8_t kReceiverSerialItem = 0x03;
// Flag ORed into an arrival's device-type byte while the slot's link is down.
constexpr std::uint8_t kLinkDown = 0x40;
// Protocol byte of arrivals for slots of a receiver that is not BLE Pro.
constexpr std::uint8_t kProtocol = 0x04;
// Protocol byte reported for BLE Pro slots and in BLE Pro advertisement headers.
constexpr std::uint8_t kBleProProtocol = 16;
// Notifications.
constexpr std::uint8_t kDeviceRemoval = 0x40;
// Sub ids of notifications the receiver sends, each in report byte 2.
constexpr std::uint8_t kDeviceArrival = 0x41;
constexpr std::uint8_t kLockChange = 0x4A;
constexpr std::uint8_t kPassKeyDisplay = 0x4D;
constexpr std::uint8_t kAdvertisement = 0x4F;
constexpr std::uint8_t kDiscoveryStatus = 0x53;
constexpr std::uint8_t kPairingStatus = 0x54;
// Parameter values that go with those notifications.
constexpr std::uint8_t kUnpaired = 0x02;
constexpr std::uint8_t kPaired = 0x02;
constexpr std::uint8_t kPairingRefused = 0x01;
// A name's first part carries its length and 13 characters, every later part 14.
constexpr std::size_t kFirstPart = 13;
// Together the parts cover 13 + 14 + 14 = 41 characters at most, and advertisement drops whatever
// follows.
constexpr std::size_t kLaterPart = 14;
constexpr std::size_t kNameParts = 3;

// Reads a request byte and returns 0 when the request is too short, so that a short request reads
// as zero parameters rather than failing.
std::uint8_t at(const Report& report, std::size_t i) {
    return i < report.size() ? report[i] : 0;
}

// Keeps the least significant byte. Used with shifts to split pids, builds and serials into bytes.
std::uint8_t low(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The parameter bytes of a long register's answer: always sixteen.
std::vector<std::uint8_t> longPayload(std::vector<std::uint8_t> payload) {
    // Pads with zeros up to sixteen bytes and never shortens, so a longer payload, such as a long
    // name, keeps its full length.
    payload.resize(std::max<std::size_t>(payload.size(), kLongParameters), 0);
    return payload;
}

// Builds a full long report from its leading bytes. The rest is filled with zeros, and a head
// longer than kLongSize is cut to that length.
Report longReport(std::vector<std::uint8_t> head) {
    head.resize(kLongSize, 0);
    return head;
}

// The receiver's copy of its pairing-record pages: 0x20 + slot and BLE Pro's 0x51 + slot.
std::vector<std::uint8_t> pairingPage(std::uint8_t sub, const devio::PairingInfo& info) {
    // Payload index i lands at report byte 4 + i. Every field not set here stays 0.
    std::vector<std::uint8_t> payload(kLongParameters, 0);
    payload[0] = sub;
    payload[3] = low(info.pid >> 8); // report bytes 7 and 8, most significant first
    payload[4] = low(info.pid);
    payload[5] = low(info.byte_9);
    payload[7] = low(info.byte_11);
    return payload;
}

// Lays out a BLE Pro pairing page from the slot's record. Payload index i is report byte 4 + i.
std::vector<std::uint8_t> bleProPairingPage(std::uint8_t sub, const devio::BleProPairing::Info& info) {
    std::vector<std::uint8_t> payload(kLongParameters, 0);
    payload[0] = sub;
    payload[1] = low(info.device_type & 0x0F); // report byte 5
    payload[2] = low(info.pid);                // report bytes 6 and 7, least significant first
    payload[3] = low(info.pid >> 8);
    for (int i = 0; i < 4; ++i) { // report bytes 8 to 11, most significant first
        // For i from 0 to 3 the shift is 24, 16, 8 and 0, so a value of 0x11223344 lands as 0x11
        // 0x22 0x33 0x44.
        payload[static_cast<std::size_t>(4 + i)] = low(info.value_be32 >> (24 - 8 * i));
    }
    payload[8] = low(info.byte_12);
    payload[9] = low(info.byte_13);
    payload[10] = info.byte_14;
    payload[11] = low(info.byte_15);
    // Byte 16 is written inverted: 0 when the record's flag is set, 1 otherwise.
    payload[12] = info.byte_16_zero ? 0 : 1;
    return payload;
}

} // namespace simulated_receiver_detail

// The receiver's state, shared with the handlers of its wire, which hold it weakly.
struct SimulatedReceiver::Radio : std::enable_shared_from_this<Radio> {
    // One pairing slot. Its device index on the wire is its position plus one.
    struct Slot {
        bool paired = false;
        int pid = 0;
        // Routed requests reach only this device. When it is null, route answers with an error
        // report.
        std::shared_ptr<SimulatedHidppDevice> sim; // none behind an older family's slots
        std::uint8_t device_type = 0;
        std::string name;
        // A slot that is down is reported with kLinkDown in its arrival, and route does not
        // deliver requests to it.
        bool up = true;
        std::uint8_t protocol = simulated_receiver_detail::kProtocol;
    };

    // The slots are default and unpaired, and there are config.slots of them. install must run
    // after construction, once the Radio is held by a shared_ptr, because the handlers take
    // weak_from_this.
    Radio(SimReceiverConfig config, std::string name)
        : config(config), slots(static_cast<std::size_t>(config.slots)),
          wire(std::make_shared<SimulatedHidppDevice>(receiverConfig(config, std::move(name)))),
          tableRow(listedRow(config)) {}

    // A receiver whose product id the library's table does not know is listed there while it lives,
    // so that the library drives it as it drives the receivers of a user's desk.
    static std::unique_ptr<devio::ReceiverTable::TestRows> listedRow(const SimReceiverConfig& receiver) {
        // A pid the table already knows needs no row, and tableRow stays null.
        if (devio::ReceiverTable::slots(devio::BusType::Usb, receiver.pid)) {
            return nullptr;
        }
        const int method =
            receiver.ble_pro ? devio::IIReceiver::kPairingBlePro : devio::IIReceiver::kPairingOmbrix;
        return std::make_unique<devio::ReceiverTable::TestRows>(std::vector<devio::ReceiverTable::Row>{
            {devio::BusType::Usb, receiver.pid, receiver.slots, method}});
    }

    // The wire answers as an HID++ 1.0 device with the receiver's pid, path and display name.
    static SimConfig receiverConfig(const SimReceiverConfig& receiver, std::string name) {
        SimConfig config;
        config.personality = SimPersonality::Hidpp10;
        config.pid = receiver.pid;
        config.path = receiver.path;
        config.name = std::move(name);
        return config;
    }

    // The state every receiver keeps the same way: its notification flags (0x00), its count and
    // the replay of its paired devices (0x02), and its activity counters (0xB3).
    void installConnections() {
        // Every handler here goes through on, so each of these requests first flushes any arrivals
        // held back in lagging.
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kRegisterZero,
           &Radio::readRegisterZero);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kRegisterZero,
           &Radio::writeRegisterZero);
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kConnectionState,
           &Radio::readCount);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kConnectionState,
           &Radio::replayArrivals);
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kActivity,
           &Radio::activityCounters);
        on(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kActivity,
           &Radio::activityCounters);
    }
    // Registers a member function as the wire's answer for one sub id and register. The lambda
    // holds the Radio weakly, so the wire, which the Radio owns, does not keep it alive. Once the
    // Radio is gone the wire stays silent. Before each answer, arrivals deferred by replayArrivals
    // are sent, so they reach the host ahead of the reply to the request that follows them.
    void on(std::uint8_t sub_id, std::uint8_t reg, SimReply (Radio::*answer)(const Report&)) {
        std::weak_ptr<Radio> weak = weak_from_this();
        wire->onRegister(sub_id, reg, [weak, answer](const Report& request) {
            auto radio = weak.lock();
            if (!radio) {
                return SimReply::silence();
            }
            radio->deliverLagging();
            return ((*radio).*answer)(request);
        });
    }

    // Everything this library's receivers answer, and the routing to their slots.
    void install() {
        // The older family installs only these shared handlers and its own. This one adds pairing,
        // pages, BLE Pro, update and security registers on top of them.
        installConnections();
        std::weak_ptr<Radio> weak = weak_from_this();
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kPairing, &Radio::pairing);
        on(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kPages, &Radio::page);
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kConfigPending,
           &Radio::readConfigPending);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kConfigPending,
           &Radio::writeConfigPending);
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kDiscovery,
           &Radio::readDiscoveryStatus);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kDiscovery, &Radio::discover);
        on(simulated_receiver_detail::kSetLong, simulated_receiver_detail::kBleProPairing,
           &Radio::bleProPairing);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kDfuEntry, &Radio::enterDfu);
        on(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kFirmwareInfo,
           &Radio::firmwareInfo);
        on(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kDfuControl,
           &Radio::readDfuControl);
        on(simulated_receiver_detail::kSetLong, simulated_receiver_detail::kDfuControl,
           &Radio::writeDfuControl);
        on(simulated_receiver_detail::kSetLong, simulated_receiver_detail::kSession, &Radio::startSession);
        on(simulated_receiver_detail::kSetLong, simulated_receiver_detail::kPassword, &Radio::setPassword);
        on(simulated_receiver_detail::kGetShort, simulated_receiver_detail::kMdfDisable, &Radio::readMdf);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kMdfDisable,
           &Radio::disableFeatures);
        on(simulated_receiver_detail::kSetShort, simulated_receiver_detail::kMdfEnable,
           &Radio::enableFeatures);
        on(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kUniqueId, &Radio::uniqueId);
        // Reports sent to any device index other than the receiver's go to route, which forwards
        // them to the slot's device or answers with an error.
        wire->routeOtherIndices([weak](const Report& request) {
            if (auto radio = weak.lock()) {
                radio->route(request);
            }
        });
    }

    // Returns the three bytes that were last written, or zeros if nothing has been written yet.
    SimReply readRegisterZero(const Report&) {
        std::lock_guard lock(mutex);
        return SimReply::ok({register_zero.begin(), register_zero.end()});
    }
    SimReply writeRegisterZero(const Report& request) {
        std::lock_guard lock(mutex);
        // The flags are parameter bytes 4 to 6 of the set request, taken whole. Missing bytes read
        // as 0.
        register_zero = {simulated_receiver_detail::at(request, 4), simulated_receiver_detail::at(request, 5),
                         simulated_receiver_detail::at(request, 6)};
        return SimReply::ok();
    }
    // Answers with 0x00, the number of paired slots and the number of free slots. For example,
    // four slots with one paired answer {0x00, 1, 3}.
    SimReply readCount(const Report&) {
        std::lock_guard lock(mutex);
        const auto paired = static_cast<std::uint8_t>(std::count_if(
            slots.begin(), slots.end(), [](const Slot& slot) { return slot.paired; }));
        return SimReply::ok({0x00, paired, static_cast<std::uint8_t>(slots.size() - paired)});
    }
    // Only the replay-all action produces arrivals. Any other value in byte 4 is acknowledged and
    // ignored.
    SimReply replayArrivals(const Report& request) {
        if (simulated_receiver_detail::at(request, 4) != simulated_receiver_detail::kReplayAll) {
            return SimReply::ok();
        }
        std::vector<Report> arrivals;
        // A default SimReplay applies when no replay has been set or a counted one has run out.
        SimReplay how;
        {
            std::lock_guard lock(mutex);
            if (!replays.empty()) {
                how = replays.front();
                // When replays_left is 0 the entry is standing and is reused on every replay.
                // Otherwise it is counted down and cleared on its last use. For example,
                // replay(how, 2) shapes two replays, and the third falls back to the default.
                if (replays_left > 0 && --replays_left == 0) {
                    replays.clear();
                }
            }
            for (std::size_t i = 0; i < slots.size(); ++i) {
                const int index = static_cast<int>(i);
                // A slot is skipped when it is unpaired or is the missing slot, or once the number
                // of arrivals reaches the announced cap. A negative cap means no cap.
                if (!slots[i].paired || index == how.missing_slot ||
                    (how.announced >= 0 && static_cast<int>(arrivals.size()) >= how.announced)) {
                    continue;
                }
                arrivals.push_back(arrival(index));
                if (index == how.duplicate_slot) {
                    // The duplicate is added after the cap check, so it is sent even when its
                    // first copy filled the cap.
                    arrivals.push_back(arrival(index));
                }
            }
        }
        if (how.after_answer) {
            // They come with the next request to the receiver, so that they surely follow the answer.
            std::lock_guard lock(mutex);
            // Any arrivals still held from an earlier replay are replaced, not appended to.
            lagging = std::move(arrivals);
            return SimReply::ok();
        }
        // Without a deferral the arrivals are sent here, before the handler returns its
        // acknowledgement.
        for (auto& report : arrivals) {
            wire->sendInput(std::move(report));
        }
        return SimReply::ok();
    }
    // Called by every on handler before it answers. The held reports are swapped out under the
    // lock and sent after it is released.
    void deliverLagging() {
        std::vector<Report> late;
        {
            std::lock_guard lock(mutex);
            late.swap(lagging);
        }
        for (auto& report : late) {
            wire->sendInput(std::move(report));
        }
    }
    // Opening or closing the lock only sends a lock-change notification: its parameter byte 0 is 1
    // for open and 0 for close. Any action other than these two and unpair is refused with an
    // invalid-address error.
    SimReply pairing(const Report& request) {
        const std::uint8_t action = simulated_receiver_detail::at(request, 4);
        if (action == simulated_receiver_detail::kOpenLock ||
            action == simulated_receiver_detail::kCloseLock) {
            wire->sendInput({simulated_receiver_detail::kShortId, simulated_receiver_detail::kReceiverIndex,
                             simulated_receiver_detail::kLockChange,
                             static_cast<std::uint8_t>(action == simulated_receiver_detail::kOpenLock), 0, 0,
                             0});
            return SimReply::ok();
        }
        if (action != simulated_receiver_detail::kUnpair) {
            return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
        }
        return unpair(simulated_receiver_detail::at(request, 5));
    }
    // Parameter byte 1 of either unpair command is the device index of the slot.
    SimReply unpair(std::uint8_t device_index) {
        // Device index 0 gives slot -1, which is rejected together with indices past the last slot
        // and slots that are not paired.
        const int slot = device_index - 1;
        std::shared_ptr<SimulatedHidppDevice> gone;
        {
            std::lock_guard lock(mutex);
            if (slot < 0 || slot >= static_cast<int>(slots.size()) || !slots[slot].paired) {
                return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
            }
            // The slot's device is moved out so that it is released at the end of the method,
            // after the lock has been dropped and the removal notification sent.
            gone = std::move(slots[slot].sim);
            slots[slot] = Slot{};
            records.erase(slot);
        }
        wire->sendInput({simulated_receiver_detail::kShortId, device_index,
                         simulated_receiver_detail::kDeviceRemoval, simulated_receiver_detail::kUnpaired, 0,
                         0, 0});
        return SimReply::ok();
    }
    // Short and long reads of the activity register both answer with the stored counters, padded
    // with zeros to at least sixteen bytes.
    SimReply activityCounters(const Report&) {
        std::lock_guard lock(mutex);
        std::vector<std::uint8_t> payload = activity;
        payload.resize(std::max<std::size_t>(payload.size(), 16), 0);
        return SimReply::ok(payload);
    }
    // Serial pages are checked first. Every other sub-address is mapped to a page kind and a slot,
    // and a sub-address that lies in no kind, names a slot out of range or names an unpaired slot
    // fails with an invalid-address error.
    SimReply page(const Report& request) {
        const std::uint8_t sub = simulated_receiver_detail::at(request, 4);
        std::lock_guard lock(mutex);
        if (sub > simulated_receiver_detail::kSerialPage &&
            sub <= simulated_receiver_detail::kSerialPage + simulated_receiver_detail::kSerialPages) {
            // Index 1 to 6. A serial that was never set reads as 0, because the map's operator[]
            // inserts it.
            const std::uint32_t serial = serials[sub - simulated_receiver_detail::kSerialPage];
            return SimReply::ok({sub, simulated_receiver_detail::low(serial >> 24),
                                 simulated_receiver_detail::low(serial >> 16),
                                 simulated_receiver_detail::low(serial >> 8),
                                 simulated_receiver_detail::low(serial)});
        }
        // Which pages this receiver has, each one per slot from its first sub-address.
        const std::uint8_t name_page =
            config.ble_pro ? simulated_receiver_detail::kNamePartsPage : simulated_receiver_detail::kNamePage;
        int slot = -1;
        // The three ranges do not overlap. For example, 0x43 on a receiver that is not BLE Pro
        // matches only the name range and gives slot 3.
        for (const std::uint8_t first : {simulated_receiver_detail::kPairingPage,
                                         simulated_receiver_detail::kBleProPairingPage, name_page}) {
            if (sub >= first && sub < first + simulated_receiver_detail::kPagesPerKind) {
                slot = sub - first;
            }
        }
        if (slot < 0 || slot >= static_cast<int>(slots.size()) || !slots[slot].paired) {
            return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
        }
        // The first sub-address of the matched range, recovered from the slot number, tells which
        // kind of page was asked for.
        if (sub - slot == simulated_receiver_detail::kPairingPage) {
            // operator[] gives a default record for a paired slot that has none.
            return SimReply::ok(simulated_receiver_detail::pairingPage(sub, records[slot].pairing));
        }
        if (sub - slot == simulated_receiver_detail::kBleProPairingPage) {
            return SimReply::ok(simulated_receiver_detail::bleProPairingPage(sub, records[slot].ble_pro));
        }
        const std::string& name = slots[slot].name;
        if (!config.ble_pro) {
            // A receiver that is not BLE Pro answers with one name page: the sub-address, the
            // length, then every character.
            std::vector<std::uint8_t> payload{sub, static_cast<std::uint8_t>(name.size())};
            payload.insert(payload.end(), name.begin(), name.end());
            return SimReply::ok(simulated_receiver_detail::longPayload(std::move(payload)));
        }
        // On BLE Pro, request byte 5 selects which part of the name to return.
        return SimReply::ok(namePart(sub, simulated_receiver_detail::at(request, 5), name));
    }
    // Part 1 (or 0) holds the length and the first characters; part n the n-th piece after them.
    static std::vector<std::uint8_t> namePart(std::uint8_t sub, std::uint8_t part, const std::string& name) {
        // Part 1 carries sub, part, length and 13 characters, which makes 16 bytes. Part n from 2
        // upward starts at character 13 + 14 × (n − 2), so part 2 starts at 13 and part 3 at 27. A
        // part past the end of the name carries only sub and part, padded with zeros.
        std::vector<std::uint8_t> payload{sub, part};
        std::size_t from = 0;
        std::size_t count = simulated_receiver_detail::kFirstPart;
        if (part <= 1) {
            payload.push_back(static_cast<std::uint8_t>(name.size()));
        } else {
            from =
                simulated_receiver_detail::kFirstPart + simulated_receiver_detail::kLaterPart * (part - 2u);
            count = simulated_receiver_detail::kLaterPart;
        }
        if (from < name.size()) {
            const auto piece = name.substr(from, count);
            payload.insert(payload.end(), piece.begin(), piece.end());
        }
        return simulated_receiver_detail::longPayload(std::move(payload));
    }

    // ---- Registers of SimReceiverRegisters ----

    SimReply readConfigPending(const Report&) {
        std::lock_guard lock(mutex);
        const auto& flags = registers.config_pending;
        return SimReply::ok({flags.begin(), flags.end()});
    }
    // Bytes 4 to 6 of the request replace all three flags. Missing bytes read as 0.
    SimReply writeConfigPending(const Report& request) {
        std::lock_guard lock(mutex);
        registers.config_pending = {simulated_receiver_detail::at(request, 4),
                                    simulated_receiver_detail::at(request, 5),
                                    simulated_receiver_detail::at(request, 6)};
        return SimReply::ok();
    }
    // Only stores the three parameter bytes. The older family's bootloader entry also calls this
    // and then restartForUpdate.
    SimReply enterDfu(const Report& request) {
        std::lock_guard lock(mutex);
        registers.dfu_entry = {simulated_receiver_detail::at(request, 4),
                               simulated_receiver_detail::at(request, 5),
                               simulated_receiver_detail::at(request, 6)};
        return SimReply::ok();
    }
    // An update entry for a slot's device: the device restarts into its update mode.
    void restartForUpdate(const Report& request) {
        // The entry code is compared from request byte 4 onward. Only when it matches, and the
        // slot in byte 6 (device index, one-based) has a device behind it, does the device
        // restart.
        const bool entry = request.size() >= 7 && std::equal(legacy::kReceiverUpdateEntryCode.begin(),
                                                             legacy::kReceiverUpdateEntryCode.end(), request.begin() + 4);
        const int slot = simulated_receiver_detail::at(request, 6) - 1;
        std::vector<Report> announced;
        {
            std::lock_guard lock(mutex);
            if (!entry || slot < 0 || slot >= static_cast<int>(slots.size()) || !slots[slot].sim) {
                return;
            }
            // Two arrivals are sent, first link down and then link up, which leaves the slot up.
            for (const bool up : {false, true}) {
                slots[slot].up = up;
                announced.push_back(arrival(slot));
            }
        }
        for (auto& report : announced) {
            wire->sendInput(std::move(report));
        }
    }
    // Byte 4 selects the firmware entity. An entity that was not configured is refused with
    // kInvalidValue.
    SimReply firmwareInfo(const Report& request) {
        std::lock_guard lock(mutex);
        const auto entity = registers.firmware.find(simulated_receiver_detail::at(request, 4));
        if (entity == registers.firmware.end()) {
            return SimReply::fail(simulated_receiver_detail::kInvalidValue);
        }
        const SimReceiverFirmware& held = entity->second;
        // Type, major, minor, the build big-endian (0x0123 as 0x01 0x23), then the extra bytes,
        // padded to sixteen.
        std::vector<std::uint8_t> payload{held.type, held.major, held.minor,
                                          simulated_receiver_detail::low(held.build >> 8u),
                                          simulated_receiver_detail::low(held.build)};
        payload.insert(payload.end(), held.extra.begin(), held.extra.end());
        return SimReply::ok(simulated_receiver_detail::longPayload(std::move(payload)));
    }
    SimReply readDfuControl(const Report&) {
        std::lock_guard lock(mutex);
        return SimReply::ok(
            simulated_receiver_detail::longPayload({static_cast<std::uint8_t>(registers.dfu_enabled ? 1 : 0),
                                                    0, registers.dfu_byte_6, registers.dfu_byte_7}));
    }
    // Only bit 0 of byte 4 sets the enabled flag. Bytes 8 to 10 are kept in dfu_written, apart
    // from the bytes 6 and 7 that readDfuControl answers with.
    SimReply writeDfuControl(const Report& request) {
        std::lock_guard lock(mutex);
        registers.dfu_enabled = (simulated_receiver_detail::at(request, 4) & 0x01) != 0;
        registers.dfu_written = {simulated_receiver_detail::at(request, 8),
                                 simulated_receiver_detail::at(request, 9),
                                 simulated_receiver_detail::at(request, 10)};
        return SimReply::ok();
    }
    // Always sixteen bytes, the request's bytes 4 to 19, with zeros past the end of a short
    // request.
    static std::vector<std::uint8_t> longParameters(const Report& request) {
        std::vector<std::uint8_t> params;
        for (std::size_t i = 4; i < simulated_receiver_detail::kLongSize; ++i) {
            params.push_back(simulated_receiver_detail::at(request, i));
        }
        return params;
    }
    // The parameters are stored for the test to inspect, and the one-byte answer comes from the
    // configured registers.
    SimReply startSession(const Report& request) {
        std::lock_guard lock(mutex);
        registers.session = longParameters(request);
        return SimReply::ok({registers.session_answer});
    }
    SimReply setPassword(const Report& request) {
        std::lock_guard lock(mutex);
        registers.password = longParameters(request);
        return SimReply::ok({registers.password_answer});
    }
    SimReply readMdf(const Report&) {
        std::lock_guard lock(mutex);
        return SimReply::ok({registers.mdf.begin(), registers.mdf.end()});
    }
    // Clears in mdf[0] the bits set in byte 4. For example, 0x0F with 0x03 becomes 0x0C.
    // enableFeatures sets the same bits instead.
    SimReply disableFeatures(const Report& request) {
        std::lock_guard lock(mutex);
        registers.mdf[0] =
            static_cast<std::uint8_t>(registers.mdf[0] & ~simulated_receiver_detail::at(request, 4));
        return SimReply::ok();
    }
    SimReply enableFeatures(const Report& request) {
        std::lock_guard lock(mutex);
        registers.mdf[0] =
            static_cast<std::uint8_t>(registers.mdf[0] | simulated_receiver_detail::at(request, 4));
        return SimReply::ok();
    }
    // The configured identifier is cut to sixteen bytes and then padded to sixteen, so the answer
    // is always exactly sixteen bytes.
    SimReply uniqueId(const Report&) {
        std::lock_guard lock(mutex);
        auto payload = registers.unique_id;
        payload.resize(std::min(payload.size(), simulated_receiver_detail::kLongParameters));
        return SimReply::ok(simulated_receiver_detail::longPayload(std::move(payload)));
    }

    // ---- BLE Pro discovery and pairing ----

    // Byte 5 of the write is the discovery status, which the receiver reports (0x53) and reads back;
    // while it is not 0, every device within reach is advertised (0x4F, a header and its name parts).
    SimReply readDiscoveryStatus(const Report&) {
        // Receivers that are not BLE Pro refuse all discovery registers.
        if (!config.ble_pro) {
            return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
        }
        std::lock_guard lock(mutex);
        return SimReply::ok({registers.discovery_status});
    }
    SimReply discover(const Report& request) {
        if (!config.ble_pro) {
            return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
        }
        const std::uint8_t status = simulated_receiver_detail::at(request, 5);
        // The discovery-status report is always sent first, ahead of any advertisements.
        std::vector<Report> reports{simulated_receiver_detail::longReport(
            {simulated_receiver_detail::kLongId, simulated_receiver_detail::kReceiverIndex,
             simulated_receiver_detail::kDiscoveryStatus, status, 0})};
        {
            std::lock_guard lock(mutex);
            registers.discovery_status = status;
            // Each device within reach gets key i + 1, so the first one is 1. Its key is only its
            // position in in_range at the time of this write.
            for (std::size_t i = 0; status != 0 && i < in_range.size(); ++i) {
                const auto advertised = advertisement(static_cast<std::uint16_t>(i + 1), in_range[i]);
                reports.insert(reports.end(), advertised.begin(), advertised.end());
            }
        }
        for (auto& report : reports) {
            wire->sendInput(std::move(report));
        }
        return SimReply::ok();
    }
    // Builds one header report and then name parts 1 to 3. Header bytes 3 and 4 are the key, low
    // byte first, and byte 5 is 0 for the header. The address fills bytes 10 to 15 and the
    // authentication byte is byte 18.
    static std::vector<Report> advertisement(std::uint16_t key, const SimBleProDevice& device) {
        const std::uint8_t key_low = simulated_receiver_detail::low(key);
        const std::uint8_t key_high = simulated_receiver_detail::low(key >> 8u);
        Report header = simulated_receiver_detail::longReport(
            {simulated_receiver_detail::kLongId, simulated_receiver_detail::kReceiverIndex,
             simulated_receiver_detail::kAdvertisement, key_low, key_high, 0,
             simulated_receiver_detail::kBleProProtocol, static_cast<std::uint8_t>(device.device_type & 0x0F),
             simulated_receiver_detail::low(device.pid),
             simulated_receiver_detail::low(static_cast<std::uint32_t>(device.pid) >> 8)});
        std::copy(device.address.begin(), device.address.end(), header.begin() + 10);
        header[18] = device.authentication;
        std::vector<Report> reports{std::move(header)};
        const std::string& name = device.name;
        for (std::uint8_t part = 1; part <= simulated_receiver_detail::kNameParts; ++part) {
            const std::size_t from = part == 1 ? 0
                                               : simulated_receiver_detail::kFirstPart +
                                                     simulated_receiver_detail::kLaterPart * (part - 2u);
            // Part 1 is always sent. Later parts stop once they would start past the end of the
            // name. For example, a 20-character name sends parts 1 and 2 only.
            if (part > 1 && from >= name.size()) {
                break;
            }
            Report piece = simulated_receiver_detail::longReport(
                {simulated_receiver_detail::kLongId, simulated_receiver_detail::kReceiverIndex,
                 simulated_receiver_detail::kAdvertisement, key_low, key_high, part});
            // Characters start at byte 6, or at 7 in part 1 after the length, and stop at byte 19.
            // That gives 13 characters in part 1 and 14 in each later part.
            std::size_t byte = 6;
            if (part == 1) {
                piece[byte++] = static_cast<std::uint8_t>(name.size());
            }
            for (std::size_t i = from; i < name.size() && byte < simulated_receiver_detail::kLongSize; ++i) {
                piece[byte++] = static_cast<std::uint8_t>(name[i]);
            }
            reports.push_back(std::move(piece));
        }
        return reports;
    }
    // Byte 4 is the action. Unpair takes the device index from byte 5, and cancel is acknowledged
    // without changing anything.
    SimReply bleProPairing(const Report& request) {
        if (!config.ble_pro) {
            return SimReply::fail(simulated_receiver_detail::kInvalidAddress);
        }
        switch (simulated_receiver_detail::at(request, 4)) {
        case simulated_receiver_detail::kPairAddress:
            pairAddress(request);
            return SimReply::ok();
        case simulated_receiver_detail::kCancelPairing:
            return SimReply::ok();
        case simulated_receiver_detail::kUnpair:
            return unpair(simulated_receiver_detail::at(request, 5));
        default:
            return SimReply::fail(simulated_receiver_detail::kInvalidValue);
        }
    }
    // The device of that address, when within reach, takes the first free slot: its pass key is shown
    // first when it has one, then the pairing is reported, then its link comes up.
    void pairAddress(const Report& request) {
        // The address is taken from request bytes 6 to 11.
        std::array<std::uint8_t, 6> address{};
        for (std::size_t i = 0; i < address.size(); ++i) {
            address[i] = simulated_receiver_detail::at(request, 6 + i);
        }
        std::optional<SimBleProDevice> found;
        int slot = -1;
        {
            std::lock_guard lock(mutex);
            // With several devices of the same address within reach, the first one listed is
            // paired.
            const auto reached = std::find_if(in_range.begin(), in_range.end(),
                                              [&](const SimBleProDevice& device) { return device.address == address; });
            const auto free = std::find_if(slots.begin(), slots.end(), [](const Slot& held) { return !held.paired; });
            // A device is paired only if a free slot exists too. The device is then taken out of
            // reach, so a second pairing of the same address is refused.
            if (reached != in_range.end() && free != slots.end()) {
                found = *reached;
                slot = static_cast<int>(free - slots.begin());
                in_range.erase(reached);
            }
        }
        // Pairing-status report: state in byte 3, error in byte 4, the address in bytes 5 to 10
        // and the device index in byte 11.
        auto status = [&](std::uint8_t state, std::uint8_t error, std::uint8_t device_index) {
            Report report = simulated_receiver_detail::longReport(
                {simulated_receiver_detail::kLongId, simulated_receiver_detail::kReceiverIndex,
                 simulated_receiver_detail::kPairingStatus, state, error});
            std::copy(address.begin(), address.end(), report.begin() + 5);
            report[11] = device_index;
            return report;
        };
        if (!found) {
            // A refusal carries state 0, device index 0 and the refused error.
            wire->sendInput(status(0, simulated_receiver_detail::kPairingRefused, 0));
            return;
        }
        if (!found->pass_key.empty()) {
            Report shown = simulated_receiver_detail::longReport(
                {simulated_receiver_detail::kLongId, simulated_receiver_detail::kReceiverIndex,
                 simulated_receiver_detail::kPassKeyDisplay,
                 static_cast<std::uint8_t>(found->pass_key.size())});
            // Byte 3 is the full length of the pass key. At most six of its characters are copied,
            // into bytes 4 to 9, and the address follows in bytes 10 to 15.
            std::copy_n(found->pass_key.begin(), std::min<std::size_t>(found->pass_key.size(), 6), shown.begin() + 4);
            std::copy(address.begin(), address.end(), shown.begin() + 10);
            wire->sendInput(std::move(shown));
        }
        // occupy takes the mutex itself, so it must be called without holding the lock.
        occupy(slot, found->pid, found->device_type, found->name, simulated_receiver_detail::kBleProProtocol);
        wire->sendInput(status(simulated_receiver_detail::kPaired, 0, static_cast<std::uint8_t>(slot + 1)));
        Report connected;
        {
            std::lock_guard lock(mutex);
            connected = arrival(slot);
        }
        wire->sendInput(std::move(connected));
    }

    // A simulated device of that product id in the slot, answering at the slot's device index, with
    // pairing records of its product id.
    std::shared_ptr<SimulatedHidppDevice> occupy(int slot, int pid, std::uint8_t device_type,
                                                 std::string name,
                                                 std::uint8_t protocol = simulated_receiver_detail::kProtocol,
                                                 SimPersonality personality = SimPersonality::FeatureBased) {
        // The device's bus port and device index are both slot + 1. Its path is the receiver's
        // path followed by ":" and the slot, so slot 2 of "x" becomes "x:2".
        SimConfig device;
        device.personality = personality;
        device.bus_type = simulated_receiver_detail::kReceiverBusType;
        device.bus_port = slot + 1;
        device.device_index = static_cast<std::uint8_t>(slot + 1);
        device.pid = pid;
        device.path = config.path + ":" + std::to_string(slot);
        device.name = name;
        auto sim = std::make_shared<SimulatedHidppDevice>(device);
        sim->open();
        // The device's answers come back through the receiver's wire. The device holds the wire
        // only weakly, so it does not keep the wire alive.
        std::weak_ptr<SimulatedHidppDevice> receiver = wire;
        sim->setListener({[receiver](const Report& answer) {
                              if (auto link = receiver.lock()) {
                                  link->sendInput(answer);
                              }
                          },
                          {}});
        // Both records get the pid, and the BLE Pro record keeps only the low four bits of the
        // device type.
        PairingRecords held;
        held.pairing.pid = pid;
        held.ble_pro.device_type = device_type & 0x0F;
        held.ble_pro.pid = pid;
        std::lock_guard lock(mutex);
        // slots.at throws for a slot out of range. Whatever was in the slot before, together with
        // its records, is replaced without a removal notification.
        slots.at(static_cast<std::size_t>(slot)) = Slot{true, pid, sim, device_type, std::move(name), true, protocol};
        records[slot] = held;
        return sim;
    }

    // Under mutex.
    Report arrival(int slot) const {
        // Example: slot 0, pid 0x4082, up gives {0x10, 1, 0x41, protocol, device_type, 0x82,
        // 0x40}. A slot that is down has kLinkDown ORed into the device-type byte.
        const Slot& held = slots[static_cast<std::size_t>(slot)];
        const int pid = held.pid;
        return {simulated_receiver_detail::kShortId,
                static_cast<std::uint8_t>(slot + 1),
                simulated_receiver_detail::kDeviceArrival,
                held.protocol,
                static_cast<std::uint8_t>(held.device_type |
                                          (held.up ? 0 : simulated_receiver_detail::kLinkDown)),
                static_cast<std::uint8_t>(pid & 0xFF),
                static_cast<std::uint8_t>(pid >> 8)};
    }

    void route(const Report& request) {
        // Byte 1 is the device index, and index n reaches slot n − 1.
        const int slot = simulated_receiver_detail::at(request, 1) - 1;
        std::shared_ptr<SimulatedHidppDevice> target;
        {
            std::lock_guard lock(mutex);
            // A slot that is down, or one with no device behind it, leaves target null.
            if (slot >= 0 && slot < static_cast<int>(slots.size()) && slots[slot].up) {
                target = slots[slot].sim;
            }
        }
        if (!target) {
            // The error report echoes the request's device index and bytes 2 and 3, and reports
            // the slot as unreachable.
            wire->sendInput({simulated_receiver_detail::kShortId, simulated_receiver_detail::at(request, 1),
                             simulated_receiver_detail::kErrorSubId,
                             simulated_receiver_detail::at(request, 2),
                             simulated_receiver_detail::at(request, 3), kUnreachable, 0});
            return;
        }
        // The write is made outside the lock, because the device's answer comes back through the
        // wire's sendInput.
        target->write(request);
    }

    const SimReceiverConfig config;
    mutable std::mutex mutex;
    std::vector<Slot> slots;                 // mutex
    std::array<std::uint8_t, 3> register_zero{}; // mutex
    // Holds at most one entry, which is set by replay and by olderFamily.
    std::vector<SimReplay> replays;          // mutex; one entry, standing or counted
    // 0 means the entry stands until it is replaced.
    std::size_t replays_left = 0;            // mutex
    std::vector<std::uint8_t> activity;      // mutex
    std::vector<Report> lagging;             // mutex; arrivals held back until the next request
    // Keyed by serial number n, from 1 to 6, as page reads them.
    std::map<int, std::uint32_t> serials;    // mutex
    SimReceiverRegisters registers;          // mutex
    std::vector<SimBleProDevice> in_range;   // mutex
    // One model of the slots' pairing records, for the register pages and the slot face alike.
    std::map<int, PairingRecords> records;   // mutex
    // While it is set, every readPairingRecords call throws an exception built from this code.
    std::optional<devio::ErrorCode> read_failure; // mutex; the slot face's reads
    // Counts every readPairingRecords call, including the ones that throw.
    int pairing_reads = 0;                   // mutex
    const std::shared_ptr<SimulatedHidppDevice> wire;
    // Made on the first call to usbDevice and shared by every later call.
    std::shared_ptr<SimulatedHardwareDevice> usb; // mutex
    const std::unique_ptr<devio::ReceiverTable::TestRows> tableRow; // none: the table knew the id
};

// Uses a default SimReceiverConfig.
SimulatedReceiver::SimulatedReceiver() : SimulatedReceiver(SimReceiverConfig{}) {}

// install runs only once m_radio holds the Radio, so weak_from_this inside it is valid.
SimulatedReceiver::SimulatedReceiver(SimReceiverConfig config)
    : m_radio(std::make_shared<Radio>(config, "Simulated receiver")) {
    m_radio->install();
}

SimulatedReceiver::~SimulatedReceiver() = default;

SimulatedHidppDevice& SimulatedReceiver::wire() {
    return *m_radio->wire;
}

std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::sharedWire() {
    return m_radio->wire;
}

const SimReceiverConfig& SimulatedReceiver::config() const {
    return m_radio->config;
}

// The job queue is used only on the first call. Later calls return the same device and ignore
// their argument.
std::shared_ptr<SimulatedHardwareDevice> SimulatedReceiver::usbDevice(devio::executor job_queue) {
    std::lock_guard lock(m_radio->mutex);
    if (!m_radio->usb) {
        m_radio->usb = SimulatedHardwareDevice::create(m_radio->wire, std::move(job_queue));
    }
    return m_radio->usb;
}

// The slot's protocol follows the receiver's kind. No arrival is sent, so the host learns of the
// device only from a replay or from link.
std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::place(int slot, int pid, std::uint8_t device_type,
                                                               std::string name, SimPersonality personality) {
    return m_radio->occupy(slot, pid, device_type, std::move(name),
                           m_radio->config.ble_pro ? simulated_receiver_detail::kBleProProtocol
                                                   : simulated_receiver_detail::kProtocol,
                           personality);
}

// Returns null for an empty slot, and slots.at throws when the slot is out of range.
std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::slot(int slot) const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->slots.at(static_cast<std::size_t>(slot)).sim;
}

// Clears the slot and its records without sending a removal notification, unlike unpair.
void SimulatedReceiver::unplace(int slot) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->slots.at(static_cast<std::size_t>(slot)) = Radio::Slot{};
    m_radio->records.erase(slot);
}

// Only the name changes. Later name-page reads return the new name.
void SimulatedReceiver::rename(int slot, std::string name) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->slots.at(static_cast<std::size_t>(slot)).name = std::move(name);
}

// Sends an arrival that reports the new link state, and changes the routing of requests to the
// slot accordingly.
void SimulatedReceiver::link(int slot, bool up) {
    Report announcement;
    {
        std::lock_guard lock(m_radio->mutex);
        m_radio->slots.at(static_cast<std::size_t>(slot)).up = up;
        announcement = m_radio->arrival(slot);
    }
    m_radio->wire->sendInput(std::move(announcement));
}

void SimulatedReceiver::notify(Report report) {
    m_radio->wire->sendInput(std::move(report));
}

// Changes only byte 1 of register zero. It then passes noteRequest a set-short report for register
// 0x00 that carries the flags in byte 5, and sends a set-short report for that register with zero
// parameters on the input.
void SimulatedReceiver::overwriteRegisterZero(std::uint8_t flags) {
    {
        std::lock_guard lock(m_radio->mutex);
        m_radio->register_zero[1] = flags;
    }
    m_radio->wire->noteRequest(
        {simulated_receiver_detail::kShortId, simulated_receiver_detail::kReceiverIndex,
         simulated_receiver_detail::kSetShort, simulated_receiver_detail::kRegisterZero, 0, flags, 0});
    m_radio->wire->sendInput({simulated_receiver_detail::kShortId, simulated_receiver_detail::kReceiverIndex,
                              simulated_receiver_detail::kSetShort, simulated_receiver_detail::kRegisterZero,
                              0, 0, 0});
}

// Returns only byte 1, the byte that overwriteRegisterZero writes.
std::uint8_t SimulatedReceiver::registerZero() const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->register_zero[1];
}

// Replaces any earlier entry. A count of 0 makes the entry standing, and a count of n shapes the
// next n replays.
void SimulatedReceiver::replay(SimReplay how, std::size_t count) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->replays = {how};
    m_radio->replays_left = count;
}

SimReceiverRegisters SimulatedReceiver::registers() const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->registers;
}

void SimulatedReceiver::setRegisters(SimReceiverRegisters registers) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->registers = std::move(registers);
}

// Appends the device, so a device can be within reach more than once. Pairing removes the first
// match.
void SimulatedReceiver::inRange(SimBleProDevice device) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->in_range.push_back(std::move(device));
}

// Only n from 1 to 6 is ever read back by page.
void SimulatedReceiver::setSerialNumber(int n, std::uint32_t serial) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->serials[n] = serial;
}

void SimulatedReceiver::setActivity(std::vector<std::uint8_t> counters) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->activity = std::move(counters);
}

// The two reports differ only in byte 5. writeBit passes one of them to noteRequest whenever the
// flag changes.
const Report SimulatedReceiver::kSetSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x08, 0x00};
const Report SimulatedReceiver::kClearSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00};

// The receiver must already be held by a shared_ptr, because weak_from_this and shared_from_this
// are taken here. Slot numbers count up from 0 in pairing order and are never reused.
std::shared_ptr<SimulatedReceiverSlot> SimulatedReceiver::pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                               devio::executor job_queue) {
    device->setBusType(simulated_receiver_detail::kReceiverBusType);
    std::lock_guard lock(m_mutex);
    auto slot =
        SimulatedReceiverSlot::create(std::move(device), weak_from_this(), m_slots++, std::move(job_queue));
    // The slot's bus is this receiver, held weakly.
    slot->setBus(std::weak_ptr<devio::IHardwareBus>(shared_from_this()));
    m_paired.push_back(slot);
    return slot;
}

void SimulatedReceiver::setPairingMethod(int method) {
    std::lock_guard lock(m_mutex);
    m_pairing_method = method;
}

int SimulatedReceiver::pairing_method() {
    std::lock_guard lock(m_mutex);
    return m_pairing_method;
}

// Returns only the slots still alive. Expired entries are skipped but stay in m_paired.
std::vector<std::shared_ptr<devio::IHardwareDevice>> SimulatedReceiver::devices() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<devio::IHardwareDevice>> held;
    for (const auto& slot : m_paired) {
        if (auto device = slot.lock()) {
            held.push_back(std::move(device));
        }
    }
    return held;
}

// A seven-byte short report with the given device index, sub id and three parameter bytes.
Report SimulatedReceiver::legacyNotification(std::uint8_t index, std::uint8_t sub_id, std::uint8_t p0, std::uint8_t p1,
                                             std::uint8_t p2) {
    return {0x10, index, sub_id, p0, p1, p2, 0x00};
}

// Unlike the public constructors, this one does not call install, so the Radio keeps only the
// handlers it was given.
SimulatedReceiver::SimulatedReceiver(std::shared_ptr<Radio> radio) : m_radio(std::move(radio)) {}

std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::legacy(LegacyReceiverAnswers answers) {
    // The returned pointer is an aliasing shared_ptr: it points at the wire but owns the receiver,
    // so the Radio and its handlers live as long as that pointer does.
    auto receiver = olderFamily(std::move(answers));
    // The link keeps the receiver's state for whoever holds it.
    return {receiver, &receiver->wire()};
}

// Builds a receiver of the older family. It has only the shared connection registers plus a
// firmware register, the pages register, bootloader entry and routing. Its slots have no devices
// behind them, so requests routed to them get error reports.
std::shared_ptr<SimulatedReceiver> SimulatedReceiver::olderFamily(LegacyReceiverAnswers answers) {
    SimReceiverConfig config;
    // The receiver gets at least as many slots as answers.paired.
    config.slots = std::max(config.slots, answers.paired);
    auto radio = std::make_shared<Radio>(config, "Simulated receiver of an older family");
    radio->installConnections();
    for (int slot = 0; slot < answers.paired; ++slot) {
        radio->slots[static_cast<std::size_t>(slot)].paired = true; // no device behind, product id 0
    }
    // A negative announced value leaves replays untouched. Otherwise the cap stands for every
    // replay, because replays_left stays 0.
    if (answers.announced >= 0) {
        SimReplay announced;
        announced.announced = answers.announced;
        radio->replays = {announced};
    }
    const std::shared_ptr<SimulatedHidppDevice> sim = radio->wire;
    auto item = [](std::uint8_t number, std::uint16_t value) {
        return std::vector<std::uint8_t>{number, static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value & 0xFF)};
    };
    // Byte 4 selects the item: 1 is major and minor, 2 is the build big-endian, 3 is the variant
    // (refused when unset), 4 is the bootloader version. Any other item is refused with
    // kInvalidValue. The handler is registered directly rather than through on, so it does not
    // flush deferred arrivals.
    sim->onRegister(simulated_receiver_detail::kGetShort, 0xF1, [answers, item](const Report& request) {
        switch (request.size() > 4 ? request[4] : 0) {
        case 1:
            return SimReply::ok({1, answers.major, answers.minor});
        case 2:
            return SimReply::ok(item(2, answers.build));
        case 3:
            return answers.variant ? SimReply::ok(item(3, *answers.variant))
                                   : SimReply::fail(simulated_receiver_detail::kInvalidValue);
        case 4:
            return SimReply::ok({4, answers.bootloader_major, answers.bootloader_minor});
        default:
            return SimReply::fail(simulated_receiver_detail::kInvalidValue);
        }
    });
    std::weak_ptr<Radio> weak = radio;
    sim->onRegister(simulated_receiver_detail::kGetLong, simulated_receiver_detail::kPages,
                    [answers, weak](const Report& request) {
                        // Its own serial number at item 3; its slots' pages as every receiver keeps them.
                        if (simulated_receiver_detail::at(request, 4) !=
                            simulated_receiver_detail::kReceiverSerialItem) {
                            auto held = weak.lock();
                            return held ? held->page(request) : SimReply::silence();
                        }
                        // Byte 0 echoes the item and the serial follows from byte 1. The rest
                        // stays zero.
                        std::vector<std::uint8_t> identity(simulated_receiver_detail::kLongParameters, 0);
                        identity[0] = request.size() > 4 ? request[4] : 0;
                        std::copy(answers.serial.begin(), answers.serial.end(), identity.begin() + 1);
                        return SimReply::ok(identity);
                    });
    sim->onRegister(simulated_receiver_detail::kSetShort, legacy::kBootloaderEntryRegister,
                    [answers, weak](const Report& request) {
                        // The entry callback runs only when the code matches. The request is still
                        // stored through enterDfu and passed to restartForUpdate every time, and
                        // that call does its own check against the update entry code.
                        const bool entry =
                            request.size() >= 7 &&
                            std::equal(legacy::kBootloaderEntryCode.begin(),
                                       legacy::kBootloaderEntryCode.end(), request.begin() + 4);
                        if (entry && answers.on_bootloader_entry) {
                            answers.on_bootloader_entry();
                        }
                        if (auto held = weak.lock()) {
                            held->enterDfu(request);
                            held->restartForUpdate(request);
                        }
                        return SimReply::ok();
                    });
    sim->onRegister(simulated_receiver_detail::kGetShort, legacy::kBootloaderEntryRegister,
                    [weak](const Report&) {
                        auto held = weak.lock();
                        if (!held) {
                            return SimReply::silence();
                        }
                        std::lock_guard lock(held->mutex);
                        // Answers with the three bytes last written to the bootloader entry
                        // register, or zeros.
                        return SimReply::ok(held->registers.dfu_entry);
                    });
    sim->routeOtherIndices([weak](const Report& request) {
        if (auto held = weak.lock()) {
            held->route(request);
        }
    });
    // The returned receiver owns the Radio. The wire's handlers hold it only weakly.
    return std::make_shared<SimulatedReceiver>(radio);
}

bool SimulatedReceiver::softwarePresent() const {
    std::lock_guard lock(m_mutex);
    return m_software_present;
}

// Replaces the records both for the register pages and for the slot face's pairing reads.
void SimulatedReceiver::setPairingRecords(int slot, PairingRecords records) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->records[slot] = records;
}

// Passing nullopt makes the reads succeed again.
void SimulatedReceiver::failPairingReads(std::optional<devio::ErrorCode> code) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->read_failure = code;
}

int SimulatedReceiver::pairingReads() const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->pairing_reads;
}

// Records that were never set read as defaults, because operator[] inserts them.
SimulatedReceiver::PairingRecords SimulatedReceiver::readPairingRecords(int slot) {
    std::lock_guard lock(m_radio->mutex);
    ++m_radio->pairing_reads;
    if (m_radio->read_failure) {
        const devio::ErrorStatus status(*m_radio->read_failure);
        status.extract();
        std::rethrow_exception(devio::DevioExceptionFactory::create(status));
    }
    return m_radio->records[slot];
}

devio::future<void> SimulatedReceiver::setSoftwarePresent(SimulatedHidppDevice& wire) {
    return writeBit(wire, true);
}

devio::future<void> SimulatedReceiver::clearSoftwarePresent(SimulatedHidppDevice& wire) {
    return writeBit(wire, false);
}

// Only a change of the flag is passed to noteRequest. For example, setting it twice notes one
// request. The future is ready in every case.
devio::future<void> SimulatedReceiver::writeBit(SimulatedHidppDevice& wire, bool present) {
    {
        std::lock_guard lock(m_mutex);
        if (m_software_present == present) {
            return devio::make_ready_future();
        }
        m_software_present = present;
    }
    wire.noteRequest(present ? kSetSoftwarePresent : kClearSoftwarePresent);
    return devio::make_ready_future();
}

SimulatedReceiverSlot::SimulatedReceiverSlot(Key key, std::shared_ptr<SimulatedHidppDevice> sim,
                                             std::weak_ptr<SimulatedReceiver> receiver, int slot)
    : SimulatedHardwareDevice(key, std::move(sim)), m_receiver(std::move(receiver)), m_slot(slot) {}

std::shared_ptr<SimulatedReceiverSlot>
SimulatedReceiverSlot::create(std::shared_ptr<SimulatedHidppDevice> sim,
                              std::weak_ptr<SimulatedReceiver> receiver, int slot,
                              devio::executor job_queue) {
    // attach runs after the slot is held by a shared_ptr.
    auto made = std::make_shared<SimulatedReceiverSlot>(key(), std::move(sim), std::move(receiver), slot);
    attach(made, std::move(job_queue));
    return made;
}

// Marks software present on the receiver and notes it on this slot's device. Once the receiver is
// gone it fails with DeviceRemoved instead.
devio::future<void> SimulatedReceiverSlot::set_configured_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->setSoftwarePresent(sim()) : simulated_receiver_detail::receiverGone();
}

devio::future<void> SimulatedReceiverSlot::shutdown_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->clearSoftwarePresent(sim()) : simulated_receiver_detail::receiverGone();
}

template <typename Record>
devio::future<Record> SimulatedReceiverSlot::keptOrRead(std::optional<Record>& kept,
                                                        Record SimulatedReceiver::PairingRecords::*which) {
    // The slot's own mutex is held while the receiver's mutex is taken inside readPairingRecords,
    // so the locks are taken in that order.
    std::lock_guard lock(m_mutex);
    if (!kept) {
        auto owner = m_receiver.lock();
        if (!owner) {
            return simulated_receiver_detail::receiverGone<Record>();
        }
        try {
            kept = owner->readPairingRecords(m_slot).*which; // the first record obtained stays
        } catch (const devio::DevioException&) {
            // A failed read is not kept, so the next call reads again and counts again.
            return devio::make_exceptional_future<Record>(std::current_exception());
        }
    }
    return devio::make_ready_future(*kept);
}

// The pairing record and the BLE Pro record are kept apart, so each one's first fetch counts as a
// separate pairing read.
devio::future<devio::PairingInfo> SimulatedReceiverSlot::pairing_info() {
    return keptOrRead(m_pairing, &SimulatedReceiver::PairingRecords::pairing);
}

devio::future<devio::BleProPairing::Info> SimulatedReceiverSlot::ble_pro_pairing_info() {
    return keptOrRead(m_ble_pro, &SimulatedReceiver::PairingRecords::ble_pro);
}

} // namespace testsupport
