// The pairing records and the BLE Pro discovery and pairing registers.
#include "devio/Source/HPP10Command.h"

#include <algorithm>
#include <utility>

#include "devio/Source/HPP10Wire.h"

namespace devio {

using namespace hpp10;

namespace hpp10_command_pairing_detail {

// Registers: 0xC0 for discovery, 0xC1 for BLE pairing commands, and 0xB5 for paged pairing
// records, whose sub-address is a record base plus the slot.
constexpr Byte kDiscovery = 0xC0;
constexpr Byte kBlePairing = 0xC1;
constexpr Byte kPairingPages = 0xB5;
constexpr Byte kPairingRecordPage = 0x20;
constexpr Byte kBleProRecordPage = 0x51;

// Sub-commands written to byte 4 of a 0xC1 long write.
constexpr Byte kPair = 0x01;
constexpr Byte kCancelPairing = 0x02;
constexpr Byte kBleUnpair = 0x03;
constexpr std::size_t kAddressBytes = 6;
constexpr std::size_t kPairAddressStart = 2;
// Ten parameters: the command and a zero in 0 and 1, six address bytes in 2 to 7, then the method
// in 8 and the value in 9.
constexpr std::size_t kPairParams = kPairAddressStart + kAddressBytes + 2; // the method and the value last

// Leading hexadecimal digits, low 8 bits; none give 0.
Byte hex_field(const std::string& field) {
    // Each digit shifts the value left four bits and the result is kept to eight bits, so "1a3"
    // gives 0x01, then 0x1A, then 0xA3; a field starting with a non-digit, or an empty one, gives
    // 0.
    unsigned value = 0;
    for (const char c : field) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = (value << 4 | digit) & 0xFFu;
    }
    return static_cast<Byte>(value);
}

std::vector<Byte> address_fields(const std::string& address) {
    std::vector<Byte> fields;
    std::size_t start = 0;
    for (;;) {
        // When no colon remains, colon is npos and substr takes the rest, so "AA:BB" gives {AA,
        // BB}, an empty string gives {0}, and a trailing colon adds a last 0 field.
        const std::size_t colon = address.find(':', start);
        fields.push_back(hex_field(address.substr(start, colon - start)));
        if (colon == std::string::npos) {
            return fields;
        }
        start = colon + 1;
    }
}

PairingInfo decode_pairing_record(std::vector<Byte> reply) {
    // Padding lets a short reply decode as zeros; the product id here is big-endian from bytes 7
    // and 8.
    reply = padded(std::move(reply), kLongSize);
    PairingInfo info;
    info.byte_11 = reply[11];
    info.byte_9 = reply[9];
    info.pid = reply[7] << 8 | reply[8];
    return info;
}

BleProPairing::Info decode_ble_pro_record(std::vector<Byte> reply) {
    reply = padded(std::move(reply), kLongSize);
    BleProPairing::Info info;
    info.byte_14 = reply[14];
    info.device_type = reply[5] & 0x0F;
    // Unlike decode_pairing_record, this product id is little-endian: bytes 6 and 7 of 0x34 and
    // 0x12 give 0x1234.
    info.pid = reply[6] | reply[7] << 8;
    info.byte_15 = reply[15];
    info.byte_16_zero = reply[16] == 0;
    // Bytes 8 to 11 form a big-endian 32-bit value, byte 8 the most significant.
    info.value_be32 = static_cast<std::uint32_t>(reply[8]) << 24 |
                      static_cast<std::uint32_t>(reply[9]) << 16 |
                      static_cast<std::uint32_t>(reply[10]) << 8 | reply[11];
    info.byte_12 = reply[12];
    info.byte_13 = reply[13];
    return info;
}

} // namespace hpp10_command_pairing_detail

bool HPP10Command::ble_pro_read_discovery_status(Receiver device, int* status) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    std::vector<Byte> reply;
    // answered checks only the reply's size, not that it names the discovery register, and reply
    // byte 4 exists after that check.
    if (!answered(device, short_request(kGetShort, hpp10_command_pairing_detail::kDiscovery), reply)) {
        return false;
    }
    // A null status is allowed and just skips the output.
    if (status != nullptr) {
        *status = reply[kParamStart];
    }
    return true;
}

bool HPP10Command::ble_pro_perform_discovery(Receiver device, int value, int status) {
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           answered(device, short_request(kSetShort, hpp10_command_pairing_detail::kDiscovery,
                                          static_cast<Byte>(value), static_cast<Byte>(status)));
}

bool HPP10Command::ble_pro_pair(Receiver device, const std::string& address, int method, int value) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    const std::vector<Byte> fields = hpp10_command_pairing_detail::address_fields(address);
    if (fields.size() < hpp10_command_pairing_detail::kAddressBytes) {
        ErrorStatus(ErrorCode::Hpp10InvalidParamValue).extract();
        return false;
    }
    // The pair command, a zero, the address, the method and the value. The receiver takes the
    // address in advertisement order, the reverse of the text.
    std::vector<Byte> params(hpp10_command_pairing_detail::kPairParams);
    params[0] = hpp10_command_pairing_detail::kPair;
    // The reverse range copies fields 5 down to 0, so "11:22:33:44:55:66" gives parameters {01,
    // 00, 66, 55, 44, 33, 22, 11, method, value}; fields after the sixth are ignored, and `next`
    // ends at index 8.
    auto next = std::copy(fields.rend() - hpp10_command_pairing_detail::kAddressBytes, fields.rend(),
                          params.begin() + hpp10_command_pairing_detail::kPairAddressStart);
    *next++ = static_cast<Byte>(method);
    *next = static_cast<Byte>(value);
    // long_write places the ten parameters at offsets 4 to 13 and zero-fills the rest of the
    // twenty-byte report.
    return answered(device, long_write(hpp10_command_pairing_detail::kBlePairing, params));
}

bool HPP10Command::ble_pro_cancel_pairing(Receiver device) {
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           answered(device, long_write(hpp10_command_pairing_detail::kBlePairing,
                                       {hpp10_command_pairing_detail::kCancelPairing}));
}

// The slot is cast to one byte, so values above 255 wrap.
bool HPP10Command::ble_pro_unpair(Receiver device, unsigned slot) {
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           answered(device, long_write(hpp10_command_pairing_detail::kBlePairing,
                                       {hpp10_command_pairing_detail::kBleUnpair, static_cast<Byte>(slot)}));
}

future<PairingInfo> HPP10Command::read_pairing_info(Receiver device, int slot) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::read_pairing_info enter");
    if (auto refused = refuse_null_async<PairingInfo>(
            device, __PRETTY_FUNCTION__, "null device pointer passed to HPP10Command::read_pairing_info!",
            "HPP10Command::read_pairing_info exit (false, null device pointer)")) {
        return std::move(*refused);
    }
    // The page is the record base plus the slot, so slot 2 reads sub-address 0x22; the sum is cast
    // to a byte and wraps past 255.
    return read_long_register<PairingInfo>(
        device, hpp10_command_pairing_detail::kPairingPages,
        static_cast<Byte>(hpp10_command_pairing_detail::kPairingRecordPage + slot), kEchoedSubAddress,
        "read_pairing_info", hpp10_command_pairing_detail::decode_pairing_record);
}

future<BleProPairing::Info> HPP10Command::ble_pro_read_pairing_info(Receiver device, int slot) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::ble_pro_read_pairing_info enter");
    if (auto refused = refuse_null_async<BleProPairing::Info>(
            device, __PRETTY_FUNCTION__,
            "null device pointer passed to HPP10Command::ble_pro_read_pairing_info!",
            "HPP10Command::ble_pro_read_pairing_info exit (false, null device pointer)")) {
        return std::move(*refused);
    }
    return read_long_register<BleProPairing::Info>(
        device, hpp10_command_pairing_detail::kPairingPages,
        static_cast<Byte>(hpp10_command_pairing_detail::kBleProRecordPage + slot), kEchoedSubAddress,
        "ble_pro_read_pairing_info", hpp10_command_pairing_detail::decode_ble_pro_record);
}

} // namespace devio
