/*
 * Queries and sets the Fn inversion, and turns a Set reply that nothing here requested into a
 * SettingChange notification. Get sends one zero byte and reads two flags. Set first marks the
 * feature configured, then sends a traced request.
 */
#include "devio/Source/Features/Feature40A2FnInversion.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature40A2FnInversion, regHIDPP200x40A2, IFeature40A2FnInversion, 0x40A2,
                   Feature40A2FnInversion, FeatureProtocol::Hpp20)

namespace feature40a2_detail {

constexpr const char* kTag = "Feature40A2FnInversion";
constexpr int kGet = 0;
constexpr int kSet = 1;
constexpr std::size_t kMinimum = 2;

} // namespace feature40a2_detail

bool Feature40A2FnInversion::GetGlobalFnInversion(bool& inverted, bool& second) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature40a2_detail::kGet, {0x00}, Cached::No, feature40a2_detail::kMinimum,
                    reply)) {
        return false;
    }
    // Any nonzero byte counts as true, so 0x01 and 0xFF both read as set.
    inverted = reply[0] != 0;
    second = reply[1] != 0;
    return true;
}

bool Feature40A2FnInversion::SetGlobalFnInversion(bool inverted) {
    // Because of the &&, nothing is sent when mark_configured fails.
    return steps::mark_configured(*this, feature40a2_detail::kTag, __PRETTY_FUNCTION__) &&
           steps::send_traced(*this, feature40a2_detail::kSet, {Byte{inverted}}, feature40a2_detail::kMinimum,
                              feature40a2_detail::kTag, __PRETTY_FUNCTION__);
}

void Feature40A2FnInversion::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& payload) {
    // Replies to the Get function, and replies without a byte, are ignored here.
    if (function != feature40a2_detail::kSet || payload.empty()) {
        return;
    }
    const bool inverted = payload[0] != 0;
    // The reply's swid is handed on unchanged together with the value.
    Producer<SettingChange>::produce([swid, inverted](SettingChange* target) { target->onSettingChange(swid, inverted); },
                                     "Feature40A2FnInversion::SettingChange::onSettingChange");
}

} // namespace devio
