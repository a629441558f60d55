/*
 * Serves feature 0x2110's ratchet mode through the shared dextrel exchange, with the torque flag
 * false and no torque output. The capabilities read is refused locally with NoCapability.
 */
#include "devio/Source/Features/Feature2110Dextrel.h"

#include <utility>

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2110Dextrel, regHIDPP200x2110, IFeature2110Dextrel, 0x2110,
                   Feature2110Dextrel, FeatureProtocol::Hpp20)

namespace feature2110_detail {

constexpr int kGetRatchetControlMode = 0;
constexpr int kSetRatchetControlMode = 1;

} // namespace feature2110_detail

Feature2110Dextrel::Feature2110Dextrel(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// This feature has no capabilities read: refused, unsent.
bool Feature2110Dextrel::GetCapabilities(bool* /*flag*/, Byte* /*first*/, Byte* /*second*/, Byte* /*third*/) {
    ErrorStatus(ErrorCode::NoCapability).extract();
    return false;
}

bool Feature2110Dextrel::GetRatchetControlMode(unsigned int* mode, Byte* parameter, Byte* /*torque*/) {
    // Function 0 sends no parameters; the torque argument is ignored and null is passed in its
    // place.
    return dextrel::exchange_mode(*this, feature2110_detail::kGetRatchetControlMode, {}, false, mode,
                                  parameter, nullptr);
}

bool Feature2110Dextrel::SetRatchetControlMode(unsigned int mode, Byte parameter, Byte /*torque*/,
                                               unsigned int* modeOut, Byte* parameterOut, Byte* /*torqueOut*/) {
    // Sends two bytes, and the mode keeps only its low byte, so 257 goes out as 1; the torque
    // argument is never sent.
    return dextrel::exchange_mode(*this, feature2110_detail::kSetRatchetControlMode,
                                  {static_cast<Byte>(mode), parameter}, false, modeOut, parameterOut,
                                  nullptr);
}

} // namespace devio
