#include "devio/Source/Features/Feature1010ChargingControl.h"

#include <vector>

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1010, regHIDPP200x1010, IFeature1010ChargingControl, 0x1010,
                   Feature1010ChargingControl, FeatureProtocol::Hpp20)

namespace {

constexpr int kGetMode = 0;
constexpr int kSetMode = 1;
constexpr std::size_t kModeMinimum = 2;

} // namespace

bool Feature1010ChargingControl::GetChargingControlMode(Byte& mode) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(kGetMode, {}, reply, Cached::No) || !wire::has_minimum(reply, kModeMinimum)) {
        return false;
    }
    mode = reply[0];
    return true;
}

bool Feature1010ChargingControl::SetChargingControlMode(Byte mode) {
    std::vector<Byte> reply;
    return sendFeatureCommand(kSetMode, {mode}, reply, Cached::No);
}

} // namespace devio
