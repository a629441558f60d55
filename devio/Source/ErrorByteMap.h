#pragma once

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Types.h"

#include <optional>

namespace devio {

// Translates a device's error report into the library's error code, from the protocol the request
// speaks, byte 2 of the response and its error byte (byte 5).
class ErrorByteMap {
public:
    static constexpr Byte kHpp10ErrorReport = 0x8F;
    static constexpr Byte kHpp20ErrorReport = 0xFF;

    // Empty when byte 2 marks no error report.
    static std::optional<ErrorCode> error_code(FeatureProtocol protocol, Byte byte2, Byte errorByte);
};

} // namespace devio
