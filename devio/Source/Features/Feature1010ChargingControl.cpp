/*
 * Gets and sets the charging mode with functions 0 and 1, carrying the mode as one raw byte in
 * both directions.
 */
#include "devio/Source/Features/Feature1010ChargingControl.h"

#include <vector>

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1010, regHIDPP200x1010, IFeature1010ChargingControl, 0x1010,
                   Feature1010ChargingControl, FeatureProtocol::Hpp20)

namespace feature1010_detail {

constexpr int kGetMode = 0;
constexpr int kSetMode = 1;
// A get reply shorter than two bytes fails, though only its first byte becomes the mode.
constexpr std::size_t kModeMinimum = 2;

} // namespace feature1010_detail

bool Feature1010ChargingControl::GetChargingControlMode(Byte& mode) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1010_detail::kGetMode, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1010_detail::kModeMinimum)) {
        return false;
    }
    // mode is written only on success; on failure it keeps the caller's value.
    mode = reply[0];
    return true;
}

bool Feature1010ChargingControl::SetChargingControlMode(Byte mode) {
    std::vector<Byte> reply;
    return sendFeatureCommand(feature1010_detail::kSetMode, {mode}, reply, Cached::No);
}

} // namespace devio
