#pragma once

#include <cstddef>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio::wire {

// One synchronous request whose reply the caller decodes: false with the record as the send left it,
// or with CommandResponseTooShort when the payload holds fewer than `minimum` bytes. The reply
// starts empty, so the engine's padding to the caller's old length cannot hide a short answer.
inline bool request(IIFeature& feature, int function, const std::vector<Byte>& params,
                    std::vector<Byte>& reply, std::size_t minimum, Cached cached = Cached::No) {
    reply.clear();
    return feature.sendFeatureCommand(function, params, reply, cached) && has_minimum(reply, minimum);
}

// One synchronous request whose reply is not looked at: its success is the answer.
inline bool command(IIFeature& feature, int function, const std::vector<Byte>& params) {
    std::vector<Byte> reply;
    return feature.sendFeatureCommand(function, params, reply, Cached::No);
}

} // namespace devio::wire
