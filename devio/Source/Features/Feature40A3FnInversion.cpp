/*
 * Queries and sets the Fn inversion, and forwards each device notification to Report listeners.
 * Get sends the caller's state byte and reads four reply bytes. Set sends the state and the flag
 * as two bytes.
 */
#include "devio/Source/Features/Feature40A3FnInversion.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature40A3FnInversion, regHIDPP200x40A3, IFeature40A3FnInversion, 0x40A3,
                   Feature40A3FnInversion, FeatureProtocol::Hpp20)

namespace feature40a3_detail {

constexpr const char* kTag = "Feature40A3FnInversion";
constexpr int kGet = 0;
constexpr int kSet = 1;
constexpr std::size_t kMinimum = 4;

} // namespace feature40a3_detail

bool Feature40A3FnInversion::GetGlobalFnInversion(Byte& state, bool& inverted, bool& second, int* extra) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature40a3_detail::kGet, {state}, Cached::No, feature40a3_detail::kMinimum,
                    reply)) {
        return false;
    }
    // The caller's state byte is overwritten by what the device returned.
    state = reply[0];
    inverted = reply[1] != 0;
    second = reply[2] != 0;
    write_out(extra, static_cast<int>(reply[3]));
    return true;
}

bool Feature40A3FnInversion::SetGlobalFnInversion(Byte state, bool inverted) {
    return steps::send_traced(*this, feature40a3_detail::kSet, {state, Byte{inverted}},
                              feature40a3_detail::kMinimum, feature40a3_detail::kTag, __PRETTY_FUNCTION__);
}

void Feature40A3FnInversion::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // Payloads shorter than four bytes are dropped without notifying anyone.
    if (!wire::has_minimum(payload, feature40a3_detail::kMinimum)) {
        return;
    }
    // The byte is widened to short without any other change.
    const short state = payload[0];
    const bool inverted = payload[1] != 0;
    const bool second = payload[2] != 0;
    const int extra = payload[3];
    // The lambda captures the four values by copy, so listeners still see them after payload is
    // gone.
    Producer<Report>::produce(
        [=](Report* target) { target->onFLockChange(state, inverted, second, extra); },
        "Feature40A3FnInversion::Report::onFLockChange");
}

} // namespace devio
