/*
 * Reads and writes the Fn inversion state with two synchronous requests built by steps::ask. The
 * read sends no parameters, and the write sends a single byte of 0 or 1.
 */
#include "devio/Source/Features/Feature40A0FnInversion.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature40A0FnInversion, regHIDPP200x40A0, IFeature40A0FnInversion, 0x40A0,
                   Feature40A0FnInversion, FeatureProtocol::Hpp20)

namespace feature40a0_detail {

constexpr int kGet = 0;
constexpr int kSet = 1;
constexpr std::size_t kMinimum = 1;
// Only the low nibble of the state byte carries the inversion.
constexpr Byte kStateMask = 0x0F;

} // namespace feature40a0_detail

bool Feature40A0FnInversion::GetGlobalFnInversion(bool& inverted) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature40a0_detail::kGet, {}, Cached::No, feature40a0_detail::kMinimum, reply)) {
        return false;
    }
    // Only a low nibble of exactly 1 counts as inverted, so 0x11 gives true while 0x02 or 0x00
    // gives false.
    inverted = (reply[0] & feature40a0_detail::kStateMask) == 1;
    return true;
}

bool Feature40A0FnInversion::SetGlobalFnInversion(bool inverted) {
    std::vector<Byte> reply;
    // Byte{inverted} sends 1 for true and 0 for false.
    return steps::ask(*this, feature40a0_detail::kSet, {Byte{inverted}}, Cached::No,
                      feature40a0_detail::kMinimum, reply);
}

} // namespace devio
