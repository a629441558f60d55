/*
 * Reads and writes one on/off setting of a HID++ 2.0 device through feature 0x1E00. The getter
 * sends function 0 with no parameters, and the setter sends function 1 with one byte. Both ask
 * with Cached::No and fail when the command fails or the reply has no bytes. The setter only
 * checks that the reply has a byte and never reads the state back.
 */
#include "devio/Source/Features/Feature1E00EnableHiddenFeatures.h"

#include <vector>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1e00, regHIDPP200x1E00, IFeature1E00EnableHiddenFeatures, 0x1E00,
                   Feature1E00EnableHiddenFeatures, FeatureProtocol::Hpp20)

namespace feature1e00_detail {

constexpr const char* kTag = "Feature1E00EnableHiddenFeatures";
constexpr unsigned kDebug = 3;

constexpr int kGetEnableHiddenFeatures = 0;
constexpr int kSetEnableHiddenFeatures = 1;
// Sent as the parameter for true, with 0 for false; the getter compares the reply byte against it.
constexpr Byte kEnabled = 1;

} // namespace feature1e00_detail

bool Feature1E00EnableHiddenFeatures::GetEnableHiddenFeatures(bool& enabled) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1e00_detail::kGetEnableHiddenFeatures, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature1e00_detail::kTag, feature1e00_detail::kDebug,
                    "Feature1E00EnableHiddenFeatures::GetEnableHiddenFeatures failed");
        return false;
    }
    // An empty reply is refused here, so the read of reply[0] below stays in range.
    if (!wire::has_minimum(reply, 1)) {
        DEVIO_TRACE(feature1e00_detail::kTag, feature1e00_detail::kDebug,
                    "Feature1E00EnableHiddenFeatures::GetEnableHiddenFeatures response too short");
        return false;
    }
    // Any other byte reads as off: a reply of 2 gives false, not true.
    enabled = reply[0] == feature1e00_detail::kEnabled;
    return true;
}

bool Feature1E00EnableHiddenFeatures::SetEnableHiddenFeatures(bool enable) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1e00_detail::kSetEnableHiddenFeatures,
                            {enable ? feature1e00_detail::kEnabled : Byte{0}}, reply, Cached::No)) {
        DEVIO_TRACE(feature1e00_detail::kTag, feature1e00_detail::kDebug,
                    "Feature1E00EnableHiddenFeatures::SetEnableHiddenFeatures failed");
        return false;
    }
    // The reply's content is not used. Only its length decides success, so a true result does not
    // prove the device took the new state.
    if (!wire::has_minimum(reply, 1)) {
        DEVIO_TRACE(feature1e00_detail::kTag, feature1e00_detail::kDebug,
                    "Feature1E00EnableHiddenFeatures::SetEnableHiddenFeatures response too short");
        return false;
    }
    DEVIO_TRACE(feature1e00_detail::kTag, feature1e00_detail::kDebug, "Hidden Features have been %s",
                enable ? "enabled" : "disabled");
    return true;
}

} // namespace devio
