#pragma once

#include <cstddef>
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

// A byte of the report, 0 beyond its end: the match rules read short reports that way.
inline Byte byte_at(const std::vector<Byte>& report, std::size_t index) {
    return index < report.size() ? report[index] : Byte{0};
}

} // namespace devio::hidpp
