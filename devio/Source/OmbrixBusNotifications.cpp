// The receiver bus's notification decoder: every input report of the receiver passes here on the
// thread that delivers it; arrivals, removals and connection changes change the slot table, the
// receiver's events are produced, and reports of a paired slot go to that slot's device.
#include <algorithm>
#include <utility>

#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/OmbrixBusTrace.h"
#include "devio/Source/OmbrixDevice.h"

namespace devio {

using namespace ombrix;

namespace ombrix_bus_notifications_detail {

// Every decoder below reads bytes up to index 6, for example the pid from bytes 5 and 6, so onRead
// decodes only reports at least this long.
constexpr std::size_t kShortReport = 7;
// A byte 1 of 0xFF names the receiver itself rather than a slot, so route_to_slot and route_write
// never pass such a report to a device.
constexpr Byte kReceiverIndex = 0xFF;
constexpr Byte kDisconnection = 0x40;
constexpr Byte kConnection = 0x41;
constexpr Byte kLockChange = 0x4A;
constexpr Byte kDfuControlTimeout = 0x56;
constexpr Byte kErrorReport = 0x8F;
constexpr Byte kSetShortRegister = 0x80;
// 0x41 byte 3 and 0x40 byte 3: the value that is no arrival, and the value that is an unpairing.
constexpr Byte kNotAnArrival = 2;
constexpr Byte kUnpaired = 2;
// Set in byte 4 of a connection report when the link is down: a byte 4 of 0x42 gives connected =
// false and device type 0x02.
constexpr Byte kLinkDownBit = 0x40;
constexpr Byte kDeviceTypeMask = 0x0F;
constexpr Byte kLockOpen = 1;
constexpr Byte kPassKeyDisplay = 0x4D;
constexpr std::size_t kShownOfPassKey = 4;

// A pass-key report carries the key a user types: past the decoder, traces and monitor copies
// see only its first four bytes. It answers no request, so the engine loses nothing by it.
std::vector<Byte> without_pass_key(std::vector<Byte> report) {
    // The size test comes first, so byte 2 is always in range; a report of four bytes or fewer is
    // passed through unchanged.
    if (report.size() > kShownOfPassKey && report[2] == kPassKeyDisplay) {
        report.resize(kShownOfPassKey);
    }
    return report;
}

} // namespace ombrix_bus_notifications_detail

// Each decoder tests the report kind in byte 2 itself, and all of them see the full, untrimmed
// report; a report naming a slot can be both decoded and routed.
void OmbrixBus::onRead(std::vector<Byte> report, unsigned int a, unsigned int b) {
    // Shorter reports skip every decoder and the slot routing and reach only the base device.
    if (report.size() >= ombrix_bus_notifications_detail::kShortReport) {
        // Once the bus has no owner left, the lock yields null; arrival, removal, the locking
        // event and the timeout event then do nothing, though the lock state is still updated.
        const auto shared = std::static_pointer_cast<OmbrixBus>(weak_from_this().lock());
        decode_arrival(report, shared);
        decode_removal(report, shared);
        decode_lock_change(report, shared);
        decode_ble_pro(report, shared);
        if (report[2] == ombrix_bus_notifications_detail::kDfuControlTimeout && shared) {
            std::shared_ptr<IDevice> receiver = shared;
            Producer<IIReceiver::DfuControlTimeout>::produce(
                [receiver](IIReceiver::DfuControlTimeout* target) { target->onDfuControlTimeout(receiver); },
                "IIReceiver::DfuControlTimeout::onDfuControlTimeout");
        }
        // Register zero is checked for every report, after the slot decoders, and it produces an
        // event with no device attached.
        decode_register_zero_write(report);
        route_to_slot(report, a, b);
    }
    // The base device gets the trimmed copy last, after the slot table has already changed.
    Device::onRead(ombrix_bus_notifications_detail::without_pass_key(std::move(report)), a, b);
}

void OmbrixBus::decode_arrival(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    // An arrival needs the connection kind in byte 2, a byte 3 other than the no-arrival value,
    // and a byte 1 that names a slot.
    if (report[2] != ombrix_bus_notifications_detail::kConnection ||
        report[3] == ombrix_bus_notifications_detail::kNotAnArrival || !names_slot(report[1]) || !self) {
        return;
    }
    // Byte 1 counts slots from 1 and the table from 0: a byte 1 of 3 is slot 2.
    const int slot = report[1] - 1;
    // The pid is little-endian: byte 5 = 0x34 and byte 6 = 0x12 give 0x1234.
    const int pid = report[5] | report[6] << 8;
    const bool connected = (report[4] & ombrix_bus_notifications_detail::kLinkDownBit) == 0;
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::onRead() connect(index = %d, pid=0x%04x, connected=%d)", slot, pid,
                connected ? 1 : 0);
    // Byte 3 also serves as the protocol type, and the replay flag decides whether the arrival is
    // held back for the enumeration or announced now.
    perform_arrival(self, slot, pid,
                    static_cast<DeviceType>(report[4] & ombrix_bus_notifications_detail::kDeviceTypeMask),
                    static_cast<ProtocolType>(report[3]), connected, m_fake_device_arrival);
}

void OmbrixBus::decode_removal(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    // A disconnection with any other byte 3 changes nothing here, and route_to_slot skips the
    // disconnection kind, so only the base device sees it.
    if (report[2] != ombrix_bus_notifications_detail::kDisconnection ||
        report[3] != ombrix_bus_notifications_detail::kUnpaired || !names_slot(report[1]) || !self) {
        return;
    }
    const int slot = report[1] - 1;
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::onRead() disconnect(index = %d)", slot);
    perform_removal(self, slot);
}

void OmbrixBus::decode_lock_change(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    if (report[2] != ombrix_bus_notifications_detail::kLockChange) {
        return;
    }
    // This is updated even when the bus is gone, and is_lock_open reads it; any byte 3 other than
    // 1 counts as closed.
    m_lock_open = report[3] == ombrix_bus_notifications_detail::kLockOpen;
    if (!self) {
        return;
    }
    std::shared_ptr<IDevice> receiver = self;
    // Bytes 3 and 4 are cast into the event's state and error types without a range check.
    const auto state = static_cast<IIReceiver::LockingChange::State>(report[3]);
    const auto error = static_cast<IIReceiver::LockingChange::ErrorType>(report[4]);
    Producer<IIReceiver::LockingChange>::produce(
        [receiver, state, error](IIReceiver::LockingChange* target) { target->onLockingChange(receiver, state, error); },
        "IReceiver::LockingChange::onLockingChange");
}

void OmbrixBus::decode_register_zero_write(const std::vector<Byte>& report) {
    // Only a set-short-register report from the receiver index about register 0x00 counts as the
    // write.
    if (report[1] != ombrix_bus_notifications_detail::kReceiverIndex ||
        report[2] != ombrix_bus_notifications_detail::kSetShortRegister || report[3] != kRegisterZero) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo,
                "OmbrixBus::onRead() detected write to receiver register 0, other software might have cleared "
                "software present and wireless notification bits");
    Producer<IIReceiver::RegisterZeroOverwritten>::produce(
        [](IIReceiver::RegisterZeroOverwritten* target) { target->onRegisterZeroOverwritten(); },
        "IReceiver::RegisterZeroOverwritten::onRegisterZeroOverwritten");
}

void OmbrixBus::route_to_slot(const std::vector<Byte>& report, unsigned int a, unsigned int b) {
    const Byte index = report[1];
    // Connection and disconnection reports go only through the decoders; index 0 and the receiver
    // index have no slot.
    if (index == 0 || index == ombrix_bus_notifications_detail::kReceiverIndex ||
        report[2] == ombrix_bus_notifications_detail::kDisconnection ||
        report[2] == ombrix_bus_notifications_detail::kConnection || !names_slot(index)) {
        return;
    }
    auto device = slot_device(index - 1);
    if (!device) {
        return;
    }
    // The device sees the report first; if it is still marked disconnected afterwards, the report
    // shows its link is up.
    device->processRead(report, a, b);
    if (device->connected()) {
        return;
    }
    // An error report does not show the link is up, so it fires no connect.
    if (report[2] == ombrix_bus_notifications_detail::kErrorReport) {
        DEVIO_TRACE(kTag, kInfo,
                    "Got error response from unconnected device... maybe some other SW tried to talk to it and failed");
        return;
    }
    DEVIO_TRACE(kTag, kWarning,
                "OmbrixBus::onRead() device index: %d pid: 0x%x was in disconnected state but is sending reports. "
                "Firing connected event.",
                index, device->pid());
    // A report with index 3 connects slot 2.
    perform_connect(index - 1);
}

// ---- Slot operations ----

void OmbrixBus::perform_arrival(std::shared_ptr<OmbrixBus> self, int slot, int pid, DeviceType device_type,
                                ProtocolType protocol_type, bool connected, bool fake_device_arrival) {
    DEVIO_TRACE(kTag, kInfo,
                "OmbrixBus::perform_arrival(index=%0x, pid=%0x, device_type=%d, protocol_type=%d, connected=%d, "
                "fake_device_arrival=%d)",
                slot, pid, static_cast<int>(device_type), static_cast<int>(protocol_type), connected ? 1 : 0,
                fake_device_arrival ? 1 : 0);
    auto present = slot_device(slot);
    // A repeat arrival with the same pid keeps the existing device object and only refreshes its
    // connection state.
    const bool already = present && present->pid() == pid;
    if (present && !already) {
        DEVIO_TRACE(kTag, kInfo, "at index %d pid changed from 0x%04x to 0x%04x", slot, present->pid(), pid);
        DEVIO_TRACE(kTag, kInfo, "  going to call perform_disconnect()");
        // With a different pid, the old device is disconnected and then removed, with its plug-out
        // event, before the new device is made.
        perform_disconnect(slot);
        DEVIO_TRACE(kTag, kInfo, "  going to call perform_removal()");
        perform_removal(self, slot);
    }
    if (!already) {
        auto made = std::make_shared<OmbrixDevice>(self, slot, pid, device_type, protocol_type, connected);
        if (fake_device_arrival) {
            // No plug event now: the enumeration decides whether to announce it when it ends.
            std::lock_guard lock(m_arrival_mutex);
            // The map keeps only a weak reference, so a device removed before the enumeration ends
            // is announced by nobody.
            m_replayed_new[slot] = made;
        }
        set_slot_device(slot, std::move(made));
    }
    // The connection state is applied whether the device is new or kept.
    if (connected) {
        DEVIO_TRACE(kTag, kInfo, "  going to call perform_connect()");
        perform_connect(slot);
    } else {
        DEVIO_TRACE(kTag, kInfo, "  going to call perform_disconnect()");
        perform_disconnect(slot);
    }
    if (fake_device_arrival) {
        std::lock_guard lock(m_arrival_mutex);
        // The tally is keyed by slot, so replayed arrivals for slots 0, 0 and 2 count as 2 when
        // compared with the receiver's count.
        ++m_arrival_counts[slot];
        DEVIO_TRACE(kTag, kInfo, "   -- arrival count so far: %d", static_cast<int>(m_arrival_counts.size()));
    }
    // A live arrival of a new device is announced at once; a repeat arrival of the same pid
    // announces nothing.
    if (!already && !fake_device_arrival) {
        // The slot is read again because made was moved into the table.
        if (auto device = slot_device(slot)) {
            produce_plug(std::move(device), true);
        }
    }
}

void OmbrixBus::perform_connect(int slot) {
    if (auto device = slot_device(slot)) {
        DEVIO_TRACE(kTag, kInfo, "OmbrixBus::perform_connect(index = %d)", slot);
        device->processConnect();
    } else {
        DEVIO_TRACE(kTag, kDebug, "OmbrixBus::perform_connect(index = %d) : no device at this index!", slot);
    }
}

void OmbrixBus::perform_disconnect(int slot) {
    if (auto device = slot_device(slot)) {
        DEVIO_TRACE(kTag, kInfo, "OmbrixBus::perform_disconnect(index = %d)", slot);
        device->processDisconnect();
    } else {
        DEVIO_TRACE(kTag, kDebug, "OmbrixBus::perform_disconnect(index = %d) : no device at this index!", slot);
    }
}

void OmbrixBus::perform_removal(std::shared_ptr<OmbrixBus> self, int slot) {
    DEVIO_TRACE(kTag, kInfo, "index=%d", slot);
    // The manager finds the device to remove by path, which the placeholder shares with the slot's.
    produce_plug(std::make_shared<OmbrixDevice>(std::move(self), slot, 0, DeviceType{}, ProtocolType{}, false),
                 false);
    set_slot_device(slot, nullptr);
}

// ---- Written and monitored reports ----

bool OmbrixBus::want_writes() {
    // The exchange makes the subscription happen once, even under concurrent calls, and the answer
    // is always true.
    if (!m_wants_writes.exchange(true)) {
        Subscriber<IIHardwareDevice::Write>::subscribe(m_receiver_hardware, m_immediate_executor);
    }
    return true;
}

void OmbrixBus::onWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    // The slot device gets the written report before the base device does.
    route_write(report, code, value, false);
    Device::onWrite(std::move(report), code, value);
}

void OmbrixBus::onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    route_write(report, code, value, true);
    // The slot device gets the full report; only the base device's copy has the pass key trimmed.
    Device::onTrafficRead(ombrix_bus_notifications_detail::without_pass_key(std::move(report)), code, value);
}

void OmbrixBus::route_write(const std::vector<Byte>& report, ErrorCode code, unsigned int value, bool traffic) {
    // Reports that are too short, name the receiver, or name no slot go to no device; otherwise
    // slot = byte 1 − 1.
    if (report.size() < ombrix_bus_notifications_detail::kShortReport ||
        report[1] == ombrix_bus_notifications_detail::kReceiverIndex || !names_slot(report[1])) {
        return;
    }
    if (auto device = slot_device(report[1] - 1)) {
        if (traffic) {
            device->processTrafficRead(report, code, value);
        } else {
            device->processWrite(report, code, value);
        }
    }
}

} // namespace devio
