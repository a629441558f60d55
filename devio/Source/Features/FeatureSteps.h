#pragma once

#include <cstddef>
#include <vector>

#include "devio/Source/DeviceRequest.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/Types.h"

// Steps the synchronous feature operations share. The trace lines carry the calling operation's own
// tag and function text, so each caller passes its class name and __PRETTY_FUNCTION__.
namespace devio::steps {

inline constexpr unsigned kTraceInfo = 2;

inline void trace_info(const char* tag, const char* function, const char* text) {
    if (GetLoggingEnabled()) {
        xTrace2a(tag, kTraceInfo, function, "%s", text);
    }
}

// One request whose reply must hold at least `minimum` payload bytes (else CommandResponseTooShort).
inline bool ask(Feature& feature, int function, const std::vector<Byte>& params, Cached cached,
                std::size_t minimum, std::vector<Byte>& reply) {
    return wire::request(feature, function, params, reply, minimum, cached);
}

// A setter that changes how the device behaves for the host marks the device configured first and
// sends nothing when that fails.
inline bool mark_configured(Feature& feature, const char* tag, const char* function) {
    if (feature.set_configured()) {
        return true;
    }
    trace_info(tag, function, "set_configured failed");
    return false;
}

// A setter's request whose failures are traced: the engine's, and a reply under `minimum`.
inline bool send_traced(Feature& feature, int function, const std::vector<Byte>& params, std::size_t minimum,
                        const char* tag, const char* function_text) {
    std::vector<Byte> reply;
    if (!feature.sendFeatureCommand(function, params, reply, Cached::No)) {
        trace_info(tag, function_text, "sendFeatureCommand failed");
        return false;
    }
    if (reply.size() < minimum) {
        trace_info(tag, function_text, "sendFeatureCommand failed, CommandResponseTooShort");
        return wire::has_minimum(reply, minimum);
    }
    return true;
}

} // namespace devio::steps
