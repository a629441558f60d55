#include "devio/Source/Features/Feature1805OOBState.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1805, regHIDPP200x1805, IFeature1805OOBState, 0x1805,
                   Feature1805OOBState, FeatureProtocol::Hpp20)

namespace {
constexpr const char* kTag = "Feature1805OOBState";
constexpr unsigned kInfo = 2;
constexpr int kSetOobState = 0;
} // namespace

void Feature1805OOBState::SetOobState() {
    if (wire::command(*this, kSetOobState, {})) {
        DEVIO_TRACE(kTag, kInfo, "Feature1805OOBState::SetOobState()");
    }
}

} // namespace devio
