/*
 * Sends the single parameterless out-of-box command, function 0, and traces only when the device
 * accepted it. A failure returns silently, leaving the status the send recorded.
 */
#include "devio/Source/Features/Feature1805OOBState.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1805, regHIDPP200x1805, IFeature1805OOBState, 0x1805,
                   Feature1805OOBState, FeatureProtocol::Hpp20)

namespace feature1805_detail {
constexpr const char* kTag = "Feature1805OOBState";
constexpr unsigned kInfo = 2;
constexpr int kSetOobState = 0;
} // namespace feature1805_detail

void Feature1805OOBState::SetOobState() {
    if (wire::command(*this, feature1805_detail::kSetOobState, {})) {
        DEVIO_TRACE(feature1805_detail::kTag, feature1805_detail::kInfo,
                    "Feature1805OOBState::SetOobState()");
    }
}

} // namespace devio
