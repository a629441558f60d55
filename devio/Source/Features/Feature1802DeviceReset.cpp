#include "devio/Source/Features/Feature1802DeviceReset.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1802, regHIDPP200x1802, IFeature1802DeviceReset, 0x1802,
                   Feature1802DeviceReset, FeatureProtocol::Hpp20)

namespace feature1802_detail {
constexpr const char* kTag = "Feature1802DeviceReset";
constexpr unsigned kDebug = 3;
constexpr int kForceDeviceReset = 0;
} // namespace feature1802_detail

// A device that restarts before it answers shows up here as the send's failure.
void Feature1802DeviceReset::forceDeviceReset() {
    if (!wire::command(*this, feature1802_detail::kForceDeviceReset, {})) {
        DEVIO_TRACE(feature1802_detail::kTag, feature1802_detail::kDebug,
                    "Feature1802DeviceReset::forceDeviceReset failed");
    }
}

} // namespace devio
