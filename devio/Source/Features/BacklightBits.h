#pragma once

#include "devio/Source/Types.h"

// The flag bytes of the backlight features (0x1982, 0x1983): bit i of a byte is flag i.
namespace devio::backlight {

inline bool bit(Byte byte, unsigned index) {
    return (byte >> index & 1u) != 0;
}

// The flags packed from bit 0 up.
template <typename... Flags>
Byte packed(Flags... flags) {
    unsigned value = 0;
    unsigned index = 0;
    ((value |= (flags ? 1u : 0u) << index++), ...);
    return static_cast<Byte>(value);
}

} // namespace devio::backlight
