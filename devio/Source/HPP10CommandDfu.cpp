// The DFU, session, password, mdf, identity and firmware-information registers.
#include "devio/Source/HPP10Command.h"

#include <algorithm>
#include <utility>

#include "devio/Source/HPP10Wire.h"

namespace devio {

using namespace hpp10;

namespace hpp10_command_dfu_detail {

// Register numbers on the receiver; the DFU control, session, password, mdf and identifier
// registers are each sent to one of these as byte 3 of the request.
constexpr Byte kEnterDfu = 0xF0;
constexpr Byte kFirmwareInfo = 0xF4;
constexpr Byte kDfuControl = 0xF5;
constexpr Byte kSession = 0xF7;
constexpr Byte kPassword = 0xF8;
constexpr Byte kMdfDisable = 0xF9;
constexpr Byte kMdfEnable = 0xFA;
constexpr Byte kUniqueIdentifier = 0xFB;

// DFU control's caller bytes go at request offset 8, at most three of them; firmware information's
// five extra bytes are read from reply offset 9.
constexpr std::size_t kDfuControlBytesAt = 8;
constexpr std::size_t kDfuControlBytes = 3;
constexpr std::size_t kFirmwareExtraAt = 9;
constexpr std::size_t kFirmwareExtraBytes = 5;

// The reply must come from the register asked: a failed send is NoResponse whatever it was.
bool register_answered(const HPP10Command::Receiver& device, const std::vector<Byte>& request,
                       std::vector<Byte>& reply, RequestOptions options = RequestOptions::None) {
    // The order of checks matters: an empty reply is reported as NoResponse before the size check,
    // so too_short only fires on a non-empty short reply, and passing it guarantees byte 3 exists
    // for the echo comparison.
    reply = send_and_wait(device, request, options);
    if (reply.empty()) {
        ErrorStatus(ErrorCode::NoResponse).extract();
        return false;
    }
    if (too_short(reply, kShortSize)) {
        return false;
    }
    if (reply[3] != request[3]) {
        ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
        return false;
    }
    return true;
}

// Session and password: the caller's bytes are secret, so the request is sent sensitive.
bool secret_write(const HPP10Command::Receiver& device, Byte reg, const std::vector<Byte>& bytes, Byte* out) {
    std::vector<Byte> reply;
    // register_answered has checked for at least seven bytes, so reply byte 4 always exists here;
    // `out` must point to writable storage because it is written without a null check.
    if (!register_answered(device, long_write(reg, bytes), reply, RequestOptions::Sensitive)) {
        return false;
    }
    *out = reply[kParamStart];
    return true;
}

// True for any code from Hpp10Success through Hpp10UnknownError, relying on ErrorCode's enumerator
// order.
bool is_hpp10_error(ErrorCode code) {
    return code >= ErrorCode::Hpp10Success && code <= ErrorCode::Hpp10UnknownError;
}

} // namespace hpp10_command_dfu_detail

bool HPP10Command::enter_dfu(Receiver device, int index, char c1, char c2, char c3) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    // The three characters fill parameter bytes 4 to 6, and `index` replaces the receiver index
    // 0xFF in byte 1 of the short request.
    const auto reply = send_and_wait(device, short_request(kSetShort, hpp10_command_dfu_detail::kEnterDfu,
                                                           static_cast<Byte>(c1), static_cast<Byte>(c2),
                                                           static_cast<Byte>(c3), static_cast<Byte>(index)));
    if (reply.empty()) {
        // The receiver may reset before it answers, so only its own refusal is a failure.
        return !hpp10_command_dfu_detail::is_hpp10_error(errcode);
    }
    // A non-empty reply is success once it reaches short-report size; unlike register_answered,
    // its register byte is not compared.
    return !too_short(reply, kShortSize);
}

future<HPP10Command::DfuControlInfo> HPP10Command::read_dfu_control(Receiver device) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::read_dfu_control enter");
    if (auto refused = refuse_null_async<DfuControlInfo>(
            device, __PRETTY_FUNCTION__, "null device pointer passed to HPP10Command::read_dfu_control!",
            "HPP10Command::read_dfu_control exit (false, null device pointer)")) {
        return std::move(*refused);
    }
    return read_long_register<DfuControlInfo>(
        device, hpp10_command_dfu_detail::kDfuControl, 0, {}, "read_dfu_control",
        [](std::vector<Byte> reply) {
            // The reply is forced to exactly twenty bytes, so a short reply reads zeros and bytes
            // 6 and 7 always exist; bit 0 of byte 4 is the enable flag.
            reply = exactly(std::move(reply), kLongSize);
            return DfuControlInfo{(reply[kParamStart] & 1u) != 0, reply[6], reply[7]};
        });
}

future<void> HPP10Command::set_dfu_control(Receiver device, bool enable, std::vector<Byte> bytes) {
    trace(__PRETTY_FUNCTION__, "HPP10Command::set_dfu_control enter");
    if (auto refused = refuse_null_async<void>(
            device, __PRETTY_FUNCTION__, "null device pointer passed to HPP10Command::set_dfu_control!",
            "HPP10Command::set_dfu_control exit (false, null device pointer)")) {
        return std::move(*refused);
    }
    // Four zero parameters, the first of which becomes the enable flag, then up to three caller
    // bytes; for enable true and bytes {AA, BB, CC, DD} the parameters are {01, 00, 00, 00, AA,
    // BB, CC}, landing at request offsets 4 to 10.
    std::vector<Byte> params(hpp10_command_dfu_detail::kDfuControlBytesAt - kParamStart, 0);
    params[0] = enable ? 1 : 0;
    params.insert(params.end(), bytes.begin(),
                  bytes.begin() + std::min(bytes.size(), hpp10_command_dfu_detail::kDfuControlBytes));
    // The returned future completes on sending; no reply is read or checked.
    return device->sendCommandNoReply(long_write(hpp10_command_dfu_detail::kDfuControl, params));
}

// The && short-circuits, so secret_write runs only for a non-null device.
bool HPP10Command::start_session(Receiver device, std::vector<Byte> bytes, Byte* out) {
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           hpp10_command_dfu_detail::secret_write(device, hpp10_command_dfu_detail::kSession, bytes, out);
}

bool HPP10Command::set_passwd0(Receiver device, std::vector<Byte> bytes, Byte* out) {
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           hpp10_command_dfu_detail::secret_write(device, hpp10_command_dfu_detail::kPassword, bytes, out);
}

bool HPP10Command::mdf_get_info(Receiver device, Byte* a, Byte* b, Byte* c) {
    if (refuse_null(device, __PRETTY_FUNCTION__)) {
        return false;
    }
    std::vector<Byte> reply;
    // The read goes to the disable register with a short get; its reply's parameter bytes 4 to 6
    // become a, b and c, all present after the seven-byte check.
    if (!hpp10_command_dfu_detail::register_answered(
            device, short_request(kGetShort, hpp10_command_dfu_detail::kMdfDisable), reply)) {
        return false;
    }
    *a = reply[4];
    *b = reply[5];
    *c = reply[6];
    return true;
}

// Both mdf setters only report whether the receiver echoed the register; the reply's contents are
// discarded.
bool HPP10Command::mdf_disable_features(Receiver device, Byte value) {
    std::vector<Byte> reply;
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           hpp10_command_dfu_detail::register_answered(
               device, short_request(kSetShort, hpp10_command_dfu_detail::kMdfDisable, value), reply);
}

bool HPP10Command::mdf_enable_features(Receiver device, Byte value) {
    std::vector<Byte> reply;
    return !refuse_null(device, __PRETTY_FUNCTION__) &&
           hpp10_command_dfu_detail::register_answered(
               device, short_request(kSetShort, hpp10_command_dfu_detail::kMdfEnable, value), reply);
}

future<std::vector<Byte>> HPP10Command::read_unique_identifier_async(Receiver device) {
    if (auto refused = refuse_null_async<std::vector<Byte>>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    return read_long_register<std::vector<Byte>>(
        device, hpp10_command_dfu_detail::kUniqueIdentifier, 0, {}, "", [](const std::vector<Byte>& reply) {
            // The identifier is the bytes from offset 4 up to the first zero, or to the end
            // without one; a reply {.., .., .., .., 'A', 'B', 0, 'C'} gives {'A', 'B'}, and a
            // reply under five bytes gives an empty vector.
            const auto first =
                reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), kParamStart));
            return std::vector<Byte>(first, std::find(first, reply.end(), Byte{0}));
        });
}

future<HPP10Command::ReceiverFirmwareInfo> HPP10Command::read_receiver_firmware_info_async(Receiver device,
                                                                                          int entity) {
    if (auto refused = refuse_null_async<ReceiverFirmwareInfo>(device, __PRETTY_FUNCTION__)) {
        return std::move(*refused);
    }
    return read_long_register<ReceiverFirmwareInfo>(
        device, hpp10_command_dfu_detail::kFirmwareInfo, static_cast<Byte>(entity), {}, "",
        [](std::vector<Byte> reply) {
            // Padding to twenty bytes makes every index below valid; the 16-bit field is
            // big-endian, so bytes 7 and 8 of 0x01 and 0x2A give 0x012A, which is 298.
            reply = padded(std::move(reply), kLongSize);
            const auto extra = reply.begin() + hpp10_command_dfu_detail::kFirmwareExtraAt;
            return ReceiverFirmwareInfo{
                reply[4], reply[5], reply[6], reply[7] << 8 | reply[8],
                std::vector<Byte>(extra, extra + hpp10_command_dfu_detail::kFirmwareExtraBytes)};
        });
}

} // namespace devio
