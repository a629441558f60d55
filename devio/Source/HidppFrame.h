#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "devio/Source/Types.h"

// The HID++ report frame as the library builds and reads it. Byte 0 report id, byte 1 device index,
// byte 2 sub-id (HID++ 1.0) or feature index (HID++ 2.0, Verrin++), byte 3 register or
// function id << 4 | software id, then the parameters.
namespace devio::hidpp {

inline constexpr std::size_t kReportIdByte = 0;
inline constexpr std::size_t kDeviceIndexByte = 1;
inline constexpr std::size_t kSubIdByte = 2;
inline constexpr std::size_t kFunctionByte = 3;
inline constexpr std::size_t kHeaderSize = 4; // the payload starts here
inline constexpr std::size_t kMaxWhatBytes = 32;

// Error reports (byte 2 is ErrorByteMap::kHpp10ErrorReport or kHpp20ErrorReport) repeat the failed
// request's bytes 2 and 3 in bytes 3 and 4; byte 5 is the error code.
inline constexpr std::size_t kErrorRequestSubIdByte = 3;
inline constexpr std::size_t kErrorRequestFunctionByte = 4;
inline constexpr std::size_t kErrorCodeByte = 5;
inline constexpr std::size_t kMinErrorReportSize = 5;

inline constexpr Byte kShortReportId = 0x10;
inline constexpr Byte kLongReportId = 0x11;
inline constexpr Byte kVeryLongReportId = 0x12;
inline constexpr std::size_t kShortReportSize = 7;
inline constexpr std::size_t kLongReportSize = 20;

inline constexpr Byte kDeviceIndexSelf = 0xFF;    // the device itself, or the receiver
inline constexpr Byte kRegisterAccessMask = 0x80; // sub-ids at or above it address registers or errors
inline constexpr Byte kSwidMask = 0x0F;
inline constexpr Byte kFunctionMask = 0xF0;

// Byte 3 of a HID++ 2.0 request: the function in the high nibble, the software id in the low.
inline Byte function_byte(int function, unsigned int swid) {
    return static_cast<Byte>((function << 4) | (swid & kSwidMask));
}

// A few fixed bytes, then a run of others. The result is sized once and copied into: a vector made
// from a braced list and then grown by insert has GCC 12 warn of a copy past the list's bounds.
template <typename Range>
std::vector<Byte> joined(std::initializer_list<Byte> head, const Range& tail) {
    std::vector<Byte> bytes(head.size() + std::size(tail));
    std::copy(std::begin(tail), std::end(tail), std::copy(head.begin(), head.end(), bytes.begin()));
    return bytes;
}

// A short request to the device itself: the header, then the parameters.
inline std::vector<Byte> request_to_self(Byte feature_index, Byte function, const std::vector<Byte>& params) {
    return joined({kShortReportId, kDeviceIndexSelf, feature_index, function}, params);
}

// A byte of the report, 0 beyond its end: the match rules read short reports that way.
inline Byte byte_at(const std::vector<Byte>& report, std::size_t index) {
    return index < report.size() ? report[index] : Byte{0};
}

} // namespace devio::hidpp
