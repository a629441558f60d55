/*
 * Reads and writes feature 0x2005's swap flag through the shared steps helpers, and turns other
 * programs' set-swap answers into SettingChange events. Reads send function 0 uncached; writes
 * first mark the device configured and then send function 1.
 */
#include "devio/Source/Features/Feature2005ButtonSwapCancel.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2005ButtonSwapCancel, regHIDPP200x2005,
                   IFeature2005ButtonSwapCancel, 0x2005, Feature2005ButtonSwapCancel, FeatureProtocol::Hpp20)

namespace feature2005_detail {

constexpr const char* kTag = "Feature2005ButtonSwapCancel";
constexpr int kGetSwapMode = 0;
constexpr int kSetSwapMode = 1;
constexpr std::size_t kMinimum = 1;

} // namespace feature2005_detail

bool Feature2005ButtonSwapCancel::GetSwapMode(bool* swapped) {
    std::vector<Byte> reply;
    // The reply needs at least one byte, and any nonzero byte 0 counts as swapped, so 0x02 reads
    // as true.
    if (!steps::ask(*this, feature2005_detail::kGetSwapMode, {}, Cached::No, feature2005_detail::kMinimum,
                    reply)) {
        return false;
    }
    write_out(swapped, reply[0] != 0);
    return true;
}

bool Feature2005ButtonSwapCancel::SetSwapMode(bool swap) {
    // The && skips the send when marking the device configured fails; Byte{swap} sends 1 for true
    // and 0 for false.
    return steps::mark_configured(*this, feature2005_detail::kTag, __PRETTY_FUNCTION__) &&
           steps::send_traced(*this, feature2005_detail::kSetSwapMode, {Byte{swap}},
                              feature2005_detail::kMinimum, feature2005_detail::kTag, __PRETTY_FUNCTION__);
}

void Feature2005ButtonSwapCancel::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                       const std::vector<Byte>& payload) {
    // Only set-swap answers that carry a byte are reported; every other answer is dropped
    // silently.
    if (function != feature2005_detail::kSetSwapMode || payload.empty()) {
        return;
    }
    const bool swapped = payload[0] != 0;
    Producer<SettingChange>::produce([swid, swapped](SettingChange* target) { target->onSettingChange(swid, swapped); },
                                     "Feature2005ButtonSwapCancel::SettingChange::onSettingChange");
}

} // namespace devio
