// The receiver bus's BLE Pro notifications: pass keys, discovery records assembled from their
// pieces, discovery and pairing status. They are laid out for long reports, so each is read from a
// copy padded to one: a short or truncated report reads zeros, never past its end.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/OmbrixBusTrace.h"

namespace devio {

using namespace ombrix;

namespace ombrix_bus_ble_pro_detail {

// Notifications are padded to this length, so every index up to 19 can be read.
constexpr std::size_t kLongReport = 20;
// The sub-ids run from 0x4D to 0x54. decode_ble_pro drops anything outside that range, and 0x50
// and 0x51 fall through to its default case.
constexpr Byte kPassKeyDisplay = 0x4D;
constexpr Byte kPassKeyEntry = 0x4E;
constexpr Byte kAdvertisement = 0x4F;
constexpr Byte kRecovery = 0x52;
constexpr Byte kDiscoveryStatus = 0x53;
constexpr Byte kPairingStatus = 0x54;
constexpr auto kPaired = static_cast<Byte>(IIReceiver::BleProPairing::State::Paired);
constexpr std::size_t kAddressBytes = 6;
// Pass-key bytes start at byte 4, so at most 16 of them fit in a 20-byte report.
constexpr std::size_t kMaxPassKey = kLongReport - 4;

// Name pieces: where each copies from and to, and how long a name it can end.
struct NamePiece {
    std::size_t first_byte;
    std::size_t first_position;
    std::size_t count;
};
// Piece 1 copies bytes 7–19 to name positions 0–12, piece 2 copies bytes 6–19 to positions 13–26,
// and piece 3 copies bytes 6–19 to positions 27–40. A name can therefore hold at most 41
// characters.
constexpr NamePiece kNamePieces[] = {{7, 0, 13}, {6, 13, 14}, {6, 27, 14}};
// Only piece 1 carries the name length, in byte 6.
constexpr std::size_t kLengthByte = 6;

// Six bytes from `low`, written from the highest position down.
std::string address_text(const std::vector<Byte>& report, std::size_t low) {
    std::string text;
    // Bytes 01 02 03 04 05 06 starting at low give "06:05:04:03:02:01". Bytes low to low+5 must
    // exist.
    for (std::size_t i = kAddressBytes; i-- > 0;) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x", static_cast<unsigned>(report[low + i]));
        if (!text.empty()) {
            text += ':';
        }
        text += part;
    }
    return text;
}

// Spaces around the name go; a name of spaces only stays as it is.
std::string trimmed(const std::string& name) {
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) {
        return name;
    }
    const auto last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

} // namespace ombrix_bus_ble_pro_detail

void OmbrixBus::decode_ble_pro(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    // This reads byte 2 before padding, so the report must already have at least 3 bytes.
    const Byte sub_id = report[2];
    if (sub_id < ombrix_bus_ble_pro_detail::kPassKeyDisplay ||
        sub_id > ombrix_bus_ble_pro_detail::kPairingStatus) {
        return;
    }
    std::vector<Byte> padded = report;
    padded.resize(std::max(padded.size(), ombrix_bus_ble_pro_detail::kLongReport), 0);
    const std::size_t length = padded.size();
    // Converted once and captured by value in each produced event.
    std::shared_ptr<IDevice> receiver = self;
    switch (sub_id) {
    case ombrix_bus_ble_pro_detail::kPassKeyDisplay:
        if (self) {
            const std::size_t count =
                std::min<std::size_t>(padded[3], ombrix_bus_ble_pro_detail::kMaxPassKey);
            std::vector<Byte> key(padded.begin() + 4, padded.begin() + 4 + static_cast<std::ptrdiff_t>(count));
            // For a 20-byte report, this is bytes 10–15.
            std::string address = ombrix_bus_ble_pro_detail::address_text(padded, length - 10);
            Producer<IIReceiver::BleProPairing>::produce(
                [receiver, address, key](IIReceiver::BleProPairing* target) {
                    target->onPassKeyDisplay(receiver, address, key);
                },
                "IIReceiver::BleProPairing::onPassKeyDisplay");
        }
        break;
    case ombrix_bus_ble_pro_detail::kPassKeyEntry:
        if (self) {
            // For a 20-byte report, this is bytes 4–9.
            std::string address = ombrix_bus_ble_pro_detail::address_text(padded, length - 16);
            const auto code = static_cast<IIReceiver::BleProPairing::PassKeyCode>(padded[3]);
            Producer<IIReceiver::BleProPairing>::produce(
                [receiver, address, code](IIReceiver::BleProPairing* target) {
                    target->onPassKeyEntry(receiver, address, code);
                },
                "IIReceiver::BleProPairing::onPassKeyEntry");
        }
        break;
    case ombrix_bus_ble_pro_detail::kAdvertisement:
    case ombrix_bus_ble_pro_detail::kRecovery:
        decode_discovery_piece(padded, self);
        break;
    case ombrix_bus_ble_pro_detail::kDiscoveryStatus:
        // A status change drops every half-assembled record and every discovered device that has
        // not paired. A later Paired status for one of them then logs that discovery info is
        // missing.
        m_pending_discoveries.clear();
        m_discovered_devices.clear();
        if (self) {
            const auto state = static_cast<IIReceiver::BleProDiscovery::State>(padded[3]);
            const auto error = static_cast<IIReceiver::BleProDiscovery::ErrorType>(padded[4]);
            Producer<IIReceiver::BleProDiscovery>::produce(
                [receiver, state, error](IIReceiver::BleProDiscovery* target) {
                    target->onDiscoveryStatusChange(receiver, state, error);
                },
                "IReceiver::BleProDiscovery::onDiscoveryStatusChange");
        }
        break;
    case ombrix_bus_ble_pro_detail::kPairingStatus:
        if (self) {
            decode_pairing_status(padded, self);
        }
        break;
    default:
        break;
    }
}

void OmbrixBus::decode_discovery_piece(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    const bool recovery = report[2] == ombrix_bus_ble_pro_detail::kRecovery;
    // Little-endian: bytes 0x34 and 0x12 give key 0x1234.
    const int key = report[3] | report[4] << 8;
    const Byte piece = report[5];
    const std::size_t length = report.size();
    // Piece 0 starts a record, wiping any unfinished record with the same key.
    if (piece == 0) {
        auto& record = m_pending_discoveries[key];
        record = {};
        record.protocol_type = static_cast<ProtocolType>(report[6]);
        record.recovery = recovery;
        if (recovery) {
            // For a 20-byte report: address in bytes 9–14, pid little-endian in bytes 7–8, and
            // info_word big-endian in bytes 16–19.
            record.address = ombrix_bus_ble_pro_detail::address_text(report, length - 11);
            record.pid = report[7] | report[8] << 8;
            record.info_a = report[15];
            record.info_word = static_cast<unsigned>(report[16]) << 24 | static_cast<unsigned>(report[17]) << 16 |
                               static_cast<unsigned>(report[18]) << 8 | report[19];
        } else {
            record.authentication_method = static_cast<::devio::BleProPairing::AuthenticationMethod>(report[18]);
            record.device_type = static_cast<DeviceType>(report[7] & 0x0F);
            // For a 20-byte report: address in bytes 10–15, pid little-endian in bytes 8–9, and
            // the device type in the low nibble of byte 7.
            record.address = ombrix_bus_ble_pro_detail::address_text(report, length - 10);
            record.pid = report[8] | report[9] << 8;
            record.info_a = report[16];
            record.info_b = report[17];
        }
        return;
    }
    const auto pending = m_pending_discoveries.find(key);
    // This accepts only pieces 1 to 3 for a key whose piece 0 has arrived and whose record is not
    // yet complete.
    if (piece > std::size(ombrix_bus_ble_pro_detail::kNamePieces) || pending == m_pending_discoveries.end()) {
        return;
    }
    auto& record = pending->second;
    const ombrix_bus_ble_pro_detail::NamePiece& where = ombrix_bus_ble_pro_detail::kNamePieces[piece - 1];
    if (piece == 1) {
        // The name is sized from the declared length and filled with NULs. A piece 2 or 3 that
        // arrives before piece 1 finds an empty name and copies nothing.
        record.name.resize(report[ombrix_bus_ble_pro_detail::kLengthByte], '\0');
    }
    bool stopped = false;
    // Copying stops at a zero byte, which ends the name, or at the declared length.
    for (std::size_t i = 0; i < where.count && where.first_byte + i < length; ++i) {
        const std::size_t position = where.first_position + i;
        const Byte character = report[where.first_byte + i];
        if (character == 0) {
            stopped = true;
            break;
        }
        if (position >= record.name.size()) {
            break;
        }
        record.name[position] = static_cast<char>(character);
    }
    // The record completes at a zero byte, or once this piece reaches the declared length. Length
    // 20: piece 1 ends at position 13 and waits, then piece 2 ends at 27 and completes. Length 13
    // completes with piece 1.
    if (!stopped && record.name.size() > where.first_position + where.count) {
        return; // more pieces to come
    }
    // The record is moved out before erase, because erase invalidates the reference to it.
    auto complete = std::move(record);
    m_pending_discoveries.erase(pending);
    complete.name = ombrix_bus_ble_pro_detail::trimmed(complete.name);
    if (self) {
        std::shared_ptr<IDevice> receiver = self;
        if (complete.recovery) {
            Producer<IIReceiver::BleProDiscovery>::produce(
                [receiver, complete](IIReceiver::BleProDiscovery* target) {
                    target->onDiscoveryDeviceRecovery(receiver, complete.protocol_type, complete.pid, complete.address,
                                                      complete.info_a, complete.info_word, complete.name);
                },
                "IIReceiver::BleProDiscovery::onDiscoveryDeviceRecovery");
        } else {
            Producer<IIReceiver::BleProDiscovery>::produce(
                [receiver, complete](IIReceiver::BleProDiscovery* target) {
                    target->onDiscoveryDeviceAdvertise(receiver, complete.protocol_type, complete.device_type,
                                                       complete.pid, complete.address, complete.info_a,
                                                       complete.info_b, complete.authentication_method, complete.name);
                },
                "IIReceiver::BleProDiscovery::onDiscoveryDeviceAdvertise");
        }
    }
    // The record is stored by address even without a receiver, so a later Paired status can still
    // find it. A newer record for the same address replaces the older one.
    m_discovered_devices[complete.address] = std::move(complete);
}

void OmbrixBus::decode_pairing_status(const std::vector<Byte>& report, const std::shared_ptr<OmbrixBus>& self) {
    const std::size_t length = report.size();
    // For a 20-byte report: address in bytes 5–10, and the one-based device index in byte 11.
    const std::string address = ombrix_bus_ble_pro_detail::address_text(report, length - 15);
    const int device_index = report[11];
    const auto state = static_cast<IIReceiver::BleProPairing::State>(report[3]);
    const auto error = static_cast<IIReceiver::BleProPairing::ErrorType>(report[4]);
    std::shared_ptr<IDevice> receiver = self;
    // The status is produced for every pairing notification, before any check on whether it leads
    // to an arrival.
    Producer<IIReceiver::BleProPairing>::produce(
        [receiver, address, device_index, state, error](IIReceiver::BleProPairing* target) {
            target->onPairingStatusChange(receiver, address, device_index, state, error);
        },
        "IIReceiver::BleProPairing::onPairingStatusChange");
    // An arrival follows only a Paired state with error code 0.
    if (report[3] != ombrix_bus_ble_pro_detail::kPaired || report[4] != 0) {
        return;
    }
    const auto found = m_discovered_devices.find(address);
    if (found == m_discovered_devices.end()) {
        DEVIO_TRACE(kTag, kError,
                    "OmbrixBus::onRead() cannot send device arrival for paired device %s. Discovery info is missing",
                    address.c_str());
        return;
    }
    // The record is copied and erased, so each discovery serves at most one arrival.
    const auto record = found->second;
    m_discovered_devices.erase(found);
    if (!names_slot(static_cast<unsigned>(device_index))) {
        DEVIO_TRACE(kTag, kError, "OmbrixBus::onRead() paired device %s names no slot (device index %d)",
                    address.c_str(), device_index);
        return;
    }
    // The one-based index becomes a zero-based slot. The device arrives with connected set to
    // false.
    perform_arrival(self, device_index - 1, record.pid, record.device_type, record.protocol_type, false,
                    m_fake_device_arrival);
}

} // namespace devio
