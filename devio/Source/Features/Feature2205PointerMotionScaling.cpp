/*
 * Implements the get and set calls of the pointer scaling feature. The getter asks function 0 for
 * a reply of at least two bytes, decodes them as one big-endian 16-bit number and writes it
 * through the caller's pointer only on success. The setter first marks the feature configured,
 * then sends the value as two big-endian bytes to function 1.
 */
#include "devio/Source/Features/Feature2205PointerMotionScaling.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2205PointerMotionScaling, regHIDPP200x2205,
                   IFeature2205PointerMotionScaling, 0x2205, Feature2205PointerMotionScaling, FeatureProtocol::Hpp20)

namespace feature2205_detail {

constexpr const char* kTag = "Feature2205PointerMotionScaling";
constexpr int kGetValue = 0;
constexpr int kSetValue = 1;
constexpr std::size_t kMinimum = 2;

} // namespace feature2205_detail

bool Feature2205PointerMotionScaling::GetPointerScalingValue(int* value) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature2205_detail::kGetValue, {}, Cached::No, feature2205_detail::kMinimum,
                    reply)) {
        return false;
    }
    // For reply bytes 0x01 0x90 this is 400.
    const int decoded = wire::be16(reply, 0);
    write_out(value, decoded);
    DEVIO_TRACE(feature2205_detail::kTag, steps::kTraceInfo,
                "Feature2205PointerMotionScaling::GetPointerScalingValue( *currentScalingValue = %d, )",
                decoded);
    return true;
}

bool Feature2205PointerMotionScaling::SetPointerScalingValue(int value) {
    // If marking fails, the value is never sent.
    if (!steps::mark_configured(*this, feature2205_detail::kTag, __PRETTY_FUNCTION__)) {
        return false;
    }
    std::vector<Byte> params;
    wire::append_be16(params, static_cast<unsigned int>(value));
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature2205_detail::kSetValue, params, reply, Cached::No)) {
        return false;
    }
    // The value the device reports back, not the one sent.
    DEVIO_TRACE(feature2205_detail::kTag, steps::kTraceInfo,
                "Feature2205PointerMotionScaling::SetPointerScalingValue(currentScalingValue = %d)",
                wire::be16(reply, 0));
    return true;
}

} // namespace devio
