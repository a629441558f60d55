#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "devio/Source/DeviceRequest.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/Types.h"

// The framing, sending and reply checks shared by the receiver's register commands.
namespace devio::hpp10 {

inline constexpr const char* kTag = "HPP10Command";
inline constexpr unsigned kInfo = 2;

inline constexpr Byte kShortId = 0x10;
inline constexpr Byte kLongId = 0x11;
inline constexpr Byte kReceiverIndex = 0xFF;
inline constexpr Byte kSetShort = 0x80;
inline constexpr Byte kGetShort = 0x81;
inline constexpr Byte kSetLong = 0x82;
inline constexpr Byte kGetLong = 0x83;

inline constexpr std::size_t kShortSize = 7;
inline constexpr std::size_t kLongSize = 20;
inline constexpr std::size_t kParamStart = 4;
inline constexpr std::size_t kLongParams = kLongSize - kParamStart;

// Register 0xB5 pages: the reply must echo the request's sub-address.
inline const std::vector<unsigned> kEchoedSubAddress{0};

template <typename... Args>
void trace(const char* signature, const char* format, Args... args) {
    if (GetLoggingEnabled()) {
        xTrace2a(kTag, kInfo, signature, format, args...);
    }
}

inline std::vector<Byte> short_request(Byte sub_id, Byte reg, Byte p0 = 0, Byte p1 = 0, Byte p2 = 0,
                                       Byte index = kReceiverIndex) {
    return {kShortId, index, sub_id, reg, p0, p1, p2};
}

// A long write: `params` from byte 4, zeros after them, anything beyond sixteen bytes cut.
inline std::vector<Byte> long_write(Byte reg, const std::vector<Byte>& params) {
    std::vector<Byte> request(kLongSize, 0);
    request[0] = kLongId;
    request[1] = kReceiverIndex;
    request[2] = kSetLong;
    request[3] = reg;
    std::copy_n(params.begin(), std::min(params.size(), kLongParams), request.begin() + kParamStart);
    return request;
}

inline future<std::vector<Byte>> send(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request,
                                      const std::vector<unsigned>& match = {},
                                      RequestOptions options = RequestOptions::None) {
    return device->send(request, Cached::No, match, IIDevice::MatchFunction(), 0, options);
}

// A long register read whose reply `decode` turns into T on the thread that completes the send;
// a failed send fails the result with its exception.
template <typename T, typename Decode>
future<T> read_long_register(const std::shared_ptr<IDevice>& device, Byte reg, Byte sub_address,
                             const std::vector<unsigned>& match, const char* name, Decode decode) {
    auto sent = send(device, short_request(kGetLong, reg, sub_address), match);
    sent.on(immediate());
    return sent.then([decode](future<std::vector<Byte>> reply) { return decode(reply.get()); }, name);
}

// The synchronous bridge: the reply, or empty with the failure in the last-error record.
std::vector<Byte> send_and_wait(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request,
                                RequestOptions options = RequestOptions::None);

// True on a reply of at least a short report's size; else false with the send's failure, or
// CommandResponseTooShort, in the last-error record.
bool answered(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request, std::vector<Byte>& reply,
              RequestOptions options = RequestOptions::None);
bool answered(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request);

inline constexpr StaticText kNullDeviceText = "null device pointer passed to HPP10Command!";
inline constexpr const char* kNullDeviceExit = "HPP10Command exit (false, null device pointer)";

// True, with error 19 and the exit trace, when there is no receiver to send to.
bool refuse_null(const std::shared_ptr<IDevice>& device, const char* signature,
                 StaticText text = kNullDeviceText, const char* exit_line = kNullDeviceExit);

// The asynchronous forms' refusal: when there is no receiver, refuse_null's error and trace, and a
// future already failed with that error; none otherwise.
template <typename T>
std::optional<future<T>> refuse_null_async(const std::shared_ptr<IDevice>& device, const char* signature,
                                           StaticText text = kNullDeviceText,
                                           const char* exit_line = kNullDeviceExit) {
    if (!refuse_null(device, signature, text, exit_line)) {
        return std::nullopt;
    }
    return failed_future<T>(ErrorStatus(ErrorCode::Hpp10InvalidParamValue, text));
}

// True, with CommandResponseTooShort, for a reply under `minimum` bytes.
bool too_short(const std::vector<Byte>& reply, std::size_t minimum);

// Zero-padded to at least `size` bytes.
std::vector<Byte> padded(std::vector<Byte> reply, std::size_t size);
// Zero-padded or cut to exactly `size` bytes.
std::vector<Byte> exactly(std::vector<Byte> reply, std::size_t size);

} // namespace devio::hpp10
