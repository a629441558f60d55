#pragma once

#include <cstddef>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureWire.h"

// What the special-keys features (0x1B00, 0x1B03, 0x1B04) read alike.
namespace devio::special_keys {

// The notifications carry at least four control ids; a shorter payload is no key change.
inline constexpr std::size_t kKeyReportMinimum = 8;
inline constexpr std::size_t kControlsPerReport = 4;
// In a reporting request and its echo: bit 0 of the flags byte is the diverted state.
inline constexpr Byte kDivertedBit = 0x01;

// The `count` big-endian control ids at the start of the payload, zeros included.
inline std::vector<unsigned int> control_ids(const std::vector<Byte>& payload,
                                             std::size_t count = kControlsPerReport) {
    std::vector<unsigned int> controls;
    controls.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        controls.push_back(wire::be16(payload, 2 * k));
    }
    return controls;
}

// The control id and flags of a reporting request: id high byte, low byte, flags.
inline std::vector<Byte> reporting_params(unsigned int ctrlId, Byte flags) {
    std::vector<Byte> params;
    wire::append_be16(params, ctrlId);
    params.push_back(flags);
    return params;
}

// The synchronous count and control description of 0x1B00 and 0x1B03 (functions 0 and 1), both
// answers fixed facts of the device, so they may come from the response cache.
inline bool read_count(IIFeature& feature, unsigned int* count) {
    constexpr int kGetCount = 0;
    std::vector<Byte> reply;
    if (!feature.sendFeatureCommand(kGetCount, {}, reply, Cached::Yes) || !wire::has_minimum(reply, 1)) {
        return false;
    }
    write_out(count, static_cast<unsigned int>(reply[0]));
    return true;
}

inline bool read_ctrl_id_info(IIFeature& feature, unsigned int index, unsigned int* ctrlId, unsigned int* secondId,
                              Byte* flags) {
    constexpr int kGetCtrlIdInfo = 1;
    constexpr std::size_t kInfoSize = 5;
    std::vector<Byte> reply;
    if (!feature.sendFeatureCommand(kGetCtrlIdInfo, {static_cast<Byte>(index)}, reply, Cached::Yes) ||
        !wire::has_minimum(reply, kInfoSize)) {
        return false;
    }
    write_out(ctrlId, static_cast<unsigned int>(wire::be16(reply, 0)));
    write_out(secondId, static_cast<unsigned int>(wire::be16(reply, 2)));
    write_out(flags, reply[4]);
    return true;
}

} // namespace devio::special_keys
