#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureWire.h"

// What the DFU-control generations 0x00C0 to 0x00C3 share: the signature that ends every switch
// command, and the error rule of the later generations, which report any failed transfer as
// Failure whatever its cause.
namespace devio::dfu_control {

inline constexpr int kReadFunction = 0;
inline constexpr int kSwitchFunction = 1;

// The letters D, F, U: a device acts on a switch command only when they end it.
inline constexpr Byte kSignature[] = {0x44, 0x46, 0x55};

// The given bytes followed by the signature.
inline std::vector<Byte> signed_command(std::initializer_list<Byte> bytes) {
    return wire::joined(bytes, kSignature);
}

inline Byte low_byte(unsigned int value) {
    return static_cast<Byte>(value & 0xFF);
}

inline Byte flag_byte(bool flag) {
    return flag ? Byte{1} : Byte{0};
}

inline bool failed_with(ErrorCode code) {
    ErrorStatus(code).extract();
    return false;
}

// The read of 0x00C2 and 0x00C3: a failed send becomes Failure, a reply below `minimum` bytes
// CommandResponseTooShort.
inline bool read(Feature& feature, std::vector<Byte>& reply, std::size_t minimum) {
    if (!feature.sendFeatureCommand(kReadFunction, {}, reply, Cached::No)) {
        return failed_with(ErrorCode::Failure);
    }
    return wire::has_minimum(reply, minimum);
}

// The switch of 0x00C2 and 0x00C3 goes out without reply: done once the report is written.
inline bool write_switch(Feature& feature, std::vector<Byte> params) {
    if (!wait_synchronously(feature.sendFeatureCommandNoReply(kSwitchFunction, params),
                            feature.internal_job_queue())) {
        return failed_with(ErrorCode::Failure);
    }
    return true;
}

} // namespace devio::dfu_control
