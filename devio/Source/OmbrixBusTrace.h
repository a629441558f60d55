#pragma once

#include "devio/Source/Types.h"

// What the receiver bus's files share: its trace tag and levels and the register-0x00 bits it keeps.
namespace devio::ombrix {

inline constexpr const char* kTag = "OmbrixBus";
inline constexpr unsigned kError = 0;
inline constexpr unsigned kWarning = 1;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;

inline constexpr Byte kRegisterZero = 0x00;
// Parameter byte 1 of register 0x00.
inline constexpr Byte kWirelessBit = 0x01;
inline constexpr Byte kSoftwarePresentBit = 0x08;

} // namespace devio::ombrix
