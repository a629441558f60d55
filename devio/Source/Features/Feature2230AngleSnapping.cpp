/*
 * Reads and writes the angle snapping switch: function 0 returns it as the first reply byte, and
 * function 1 takes it as a single byte of 1 or 0.
 */
#include "devio/Source/Features/Feature2230AngleSnapping.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2230AngleSnapping, regHIDPP200x2230, IFeature2230AngleSnapping,
                   0x2230, Feature2230AngleSnapping, FeatureProtocol::Hpp20)

namespace feature2230_detail {

constexpr const char* kTag = "Feature2230AngleSnapping";
constexpr unsigned kDebug = 3;
constexpr int kGet = 0;
constexpr int kSet = 1;
constexpr std::size_t kMinimum = 1;

} // namespace feature2230_detail

bool Feature2230AngleSnapping::GetAngleSnapping(bool& on) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature2230_detail::kGet, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature2230_detail::kTag, feature2230_detail::kDebug,
                    "Feature2230AngleSnapping::GetAngleSnapping failed");
        return false;
    }
    // An empty reply fails without touching `on`.
    if (!wire::has_minimum(reply, feature2230_detail::kMinimum)) {
        return false;
    }
    // Only exactly 1 counts as on; a byte of 2 reads as off.
    on = reply[0] == 1;
    return true;
}

bool Feature2230AngleSnapping::SetAngleSnapping(bool on) {
    std::vector<Byte> reply;
    return sendFeatureCommand(feature2230_detail::kSet, {Byte{on}}, reply, Cached::No);
}

} // namespace devio
