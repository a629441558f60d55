#include "devio/Source/Features/Feature1802DeviceReset.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1802, regHIDPP200x1802, IFeature1802DeviceReset, 0x1802,
                   Feature1802DeviceReset, FeatureProtocol::Hpp20)

namespace {
constexpr const char* kTag = "Feature1802DeviceReset";
constexpr unsigned kDebug = 3;
constexpr int kForceDeviceReset = 0;
} // namespace

// A device that restarts before it answers shows up here as the send's failure.
void Feature1802DeviceReset::forceDeviceReset() {
    if (!wire::command(*this, kForceDeviceReset, {})) {
        DEVIO_TRACE(kTag, kDebug, "Feature1802DeviceReset::forceDeviceReset failed");
    }
}

} // namespace devio
