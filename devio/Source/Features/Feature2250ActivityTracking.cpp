/*
 * Talks to the activity tracking feature through three functions: 0 reads the analysis mode and a
 * flag, 1 sets the mode, and 2 reads four 32-bit motion counters. Replies to this object's own
 * requests return through the get and set methods. Replies to requests made by another program
 * arrive in onUnexpectedResponse and reach Event listeners with that program's swid. Both paths
 * decode the counters with the same helper.
 */
#include "devio/Source/Features/Feature2250ActivityTracking.h"

#include <array>

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2250ActivityTracking, regHIDPP200x2250,
                   IFeature2250ActivityTracking, 0x2250, Feature2250ActivityTracking, FeatureProtocol::Hpp20)

namespace feature2250_detail {

constexpr const char* kTag = "Feature2250ActivityTracking";
constexpr int kGetMode = 0;
constexpr int kSetMode = 1;
constexpr int kGetData = 2;
constexpr std::size_t kModeMinimum = 1;
constexpr std::size_t kModeSize = 2;
constexpr std::size_t kDataSize = 16;
// Four counters of four bytes each fill the 16 bytes of kDataSize.
constexpr std::size_t kCounters = 4;

// posX, negX, posY, negY: big-endian 32-bit values one after the other.
std::array<std::uint32_t, kCounters> counters(const std::vector<Byte>& payload) {
    std::array<std::uint32_t, kCounters> out{};
    for (std::size_t i = 0; i < kCounters; ++i) {
        // Counter i starts at byte 4*i (0, 4, 8, 12), so the last ends at byte 15; both callers
        // check for 16 bytes first.
        out[i] = wire::be32(payload, 4 * i);
    }
    return out;
}

} // namespace feature2250_detail

bool Feature2250ActivityTracking::getAnalysisMode(bool& on, bool* flag) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature2250_detail::kGetMode, {}, reply, Cached::No)) {
        steps::trace_info(feature2250_detail::kTag, __PRETTY_FUNCTION__, "sendFeatureCommand failed");
        return false;
    }
    if (!wire::has_minimum(reply, feature2250_detail::kModeMinimum)) {
        return false;
    }
    // Pads a one-byte reply with a zero, so {0x01} reads as on with the flag false.
    reply.resize(feature2250_detail::kModeSize, 0x00);
    on = reply[0] != 0;
    // Only bit 0 counts: a second byte of 0x03 gives true, and 0x02 gives false.
    write_out(flag, (reply[1] & 1) != 0);
    return true;
}

bool Feature2250ActivityTracking::setAnalysisMode(bool on) {
    // The && stops before sending if marking the feature configured fails.
    return steps::mark_configured(*this, feature2250_detail::kTag, __PRETTY_FUNCTION__) &&
           steps::send_traced(*this, feature2250_detail::kSetMode, {Byte{on}}, 0, feature2250_detail::kTag,
                              __PRETTY_FUNCTION__);
}

bool Feature2250ActivityTracking::getAnalysisData(int& posX, int& negX, int& posY, int& negY) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature2250_detail::kGetData, {}, Cached::No, feature2250_detail::kDataSize,
                    reply)) {
        return false;
    }
    const auto values = feature2250_detail::counters(reply);
    // Counters of 0x80000000 and above become negative ints here; the trace and the events keep
    // the unsigned values.
    posX = static_cast<int>(values[0]);
    negX = static_cast<int>(values[1]);
    posY = static_cast<int>(values[2]);
    negY = static_cast<int>(values[3]);
    DEVIO_TRACE(feature2250_detail::kTag, steps::kTraceInfo,
                "Feature2250ActivityTracking::getAnalysisData(posX=%u, negX=%u, posY=%u, negY=%u)", values[0],
                values[1], values[2], values[3]);
    return true;
}

void Feature2250ActivityTracking::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                       const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature2250_detail::kTag, steps::kTraceInfo, "func=%d, swid=0x%x", function, swid);
    // Only set-mode and data replies raise events; function 0 and any other number is traced and
    // dropped.
    if (function == feature2250_detail::kSetMode) {
        // An empty payload counts as the mode switched off.
        const bool on = wire::byte_at(payload, 0) != 0;
        Producer<Event>::produce([swid, on](Event* target) { target->onModeChanged(swid, on); },
                                 "Feature2250ActivityTracking:::Event::onModeChanged");
    } else if (function == feature2250_detail::kGetData) {
        // A data reply shorter than 16 bytes raises no event.
        if (!wire::has_minimum(payload, feature2250_detail::kDataSize)) {
            return;
        }
        const auto values = feature2250_detail::counters(payload);
        Producer<Event>::produce(
            [swid, values](Event* target) { target->onDataFetched(swid, values[0], values[1], values[2], values[3]); },
            "Feature2250ActivityTracking:::Event::onDataFetched");
    }
}

} // namespace devio
