/*
 * Reads and sets the pointer-axes orientation as one big-endian 16-bit number. It sends functions
 * 0 and 1 uncached and requires two reply bytes from each.
 */
#include "devio/Source/Features/Feature2006PointerAxesOrientation.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2006PointerAxesOrientation, regHIDPP200x2006,
                   IFeature2006PointerAxesOrientation, 0x2006, Feature2006PointerAxesOrientation,
                   FeatureProtocol::Hpp20)

namespace feature2006_detail {

constexpr int kGetOrientation = 0;
constexpr int kSetOrientation = 1;
constexpr std::size_t kMinimum = 2;

} // namespace feature2006_detail

bool Feature2006PointerAxesOrientation::GetOrientation(unsigned short* orientation) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature2006_detail::kGetOrientation, {}, Cached::No, feature2006_detail::kMinimum,
                    reply)) {
        return false;
    }
    // Reply bytes 0x01, 0x02 give 0x0102, which is 258.
    write_out(orientation, wire::be16(reply, 0));
    return true;
}

bool Feature2006PointerAxesOrientation::SetOrientation(unsigned short orientation, unsigned short* orientationOut) {
    std::vector<Byte> params;
    // The value goes out high byte first, so 258 is sent as 0x01, 0x02.
    wire::append_be16(params, orientation);
    std::vector<Byte> reply;
    // A failed request or a reply under two bytes returns before orientationOut is written.
    if (!steps::ask(*this, feature2006_detail::kSetOrientation, params, Cached::No,
                    feature2006_detail::kMinimum, reply)) {
        return false;
    }
    write_out(orientationOut, wire::be16(reply, 0));
    return true;
}

} // namespace devio
