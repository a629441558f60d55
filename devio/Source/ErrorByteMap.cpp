/*
 * Turns a device error report into an ErrorCode. Each protocol family has a table indexed by its
 * error byte; Column pairs it with a fallback for bytes past its end, and error_code picks the
 * column from byte 2 and the request's protocol.
 */
#include "devio/Source/ErrorByteMap.h"

#include <array>
#include <span>

namespace devio {

namespace error_byte_map_detail {

using enum ErrorCode;

// Indexed by error byte; any byte past the end gives the column's fallback.
constexpr std::array kHpp10Codes = {
    Hpp10Success,       Hpp10InvalidSubid,   Hpp10InvalidAddress,     Hpp10InvalidValue,
    Hpp10ConnectFail,   Hpp10TooManyDevices, Hpp10AlreadyExists,      Hpp10Busy,
    Hpp10UnknownDevice, Hpp10ResourceError,  Hpp10RequestUnavailable, Hpp10InvalidParamValue,
    Hpp10WrongPinCode,
};
constexpr std::array kHpp20Codes = {
    Hpp20NoError, Hpp20Unknown,     Hpp20InvalidArgument,     Hpp20OutOfRange,
    Hpp20HwError, Hpp20NotAllowed,  Hpp20InvalidFeatureIndex, Hpp20InvalidFunctionId,
    Hpp20Busy,    Hpp20Unsupported,
};
constexpr std::array kVerppCodes = {
    VerppNoError,       VerppInvalidFeature, VerppInvalidFunctionId, VerppInvalidSize,  VerppInvalidSwid,
    VerppInvalidParam,  VerppTimeout,        VerppLowResource,       VerppNotConnected, VerppBusy,
    VerppNotAvailable,  VerppFailed,         VerppMalformed,
    VerppUnknownError, // 0x0D has no meaning of its own
    VerppNotAuthorized,
};

struct Column {
    std::span<const ErrorCode> codes;
    ErrorCode fallback;

    // HID++ 2.0 error byte 3 gives kHpp20Codes[3], Hpp20OutOfRange; byte 0x20 is past its 10
    // entries and gives Hpp20UnknownError.
    ErrorCode lookup(Byte errorByte) const { return errorByte < codes.size() ? codes[errorByte] : fallback; }
};

constexpr Column kHpp10{kHpp10Codes, Hpp10UnknownError};
constexpr Column kHpp20{kHpp20Codes, Hpp20UnknownError};
constexpr Column kVerpp{kVerppCodes, VerppUnknownError};

} // namespace error_byte_map_detail

std::optional<ErrorCode> ErrorByteMap::error_code(FeatureProtocol protocol, Byte byte2, Byte errorByte) {
    // Byte 2 of 0x8F always uses the HID++ 1.0 column, whatever the protocol.
    if (byte2 == kHpp10ErrorReport) {
        return error_byte_map_detail::kHpp10.lookup(errorByte);
    }
    if (byte2 == kHpp20ErrorReport) {
        // 0xFF is shared: Verpp requests read the error byte as Verpp codes, every other protocol
        // as HID++ 2.0 codes.
        return (protocol == FeatureProtocol::Verpp ? error_byte_map_detail::kVerpp
                                                   : error_byte_map_detail::kHpp20)
            .lookup(errorByte);
    }
    return std::nullopt;
}

} // namespace devio
