/*
 * Reads the capabilities and the disabled set of five keys, writes a new disabled set, and reports
 * Set replies the program did not ask for. All three paths carry the five flags packed into one
 * byte through wire::pack_flags and wire::unpack_flags. Setting first marks the feature configured
 * and sends nothing if that step fails.
 */
#include "devio/Source/Features/Feature4521DisableKeys.h"

#include <array>

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4521DisableKeys, regHIDPP200x4521, IFeature4521DisableKeys, 0x4521,
                   Feature4521DisableKeys, FeatureProtocol::Hpp20)

namespace feature4521_detail {

constexpr const char* kTag = "Feature4521DisableKeys";
constexpr int kGetCapabilities = 0;
constexpr int kGetDisabledKeys = 1;
constexpr int kSetDisabledKeys = 2;
constexpr std::size_t kMinimum = 2;
constexpr std::size_t kKeys = 5;

// Kept in one place so that requested reads and unrequested replies decode the flags in the same
// order.
std::array<bool, kKeys> unpack(Byte keys) { return wire::unpack_flags<kKeys>(keys); }

} // namespace feature4521_detail

// Shared by both reads: it sends one zero byte to the given function and spreads reply byte 0 over
// the five outputs. The outputs stay untouched on failure.
bool Feature4521DisableKeys::read_keys(int function, Cached cached, bool& k1, bool& k2, bool& k3, bool& k4,
                                       bool& k5) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, function, {0x00}, cached, feature4521_detail::kMinimum, reply)) {
        return false;
    }
    const auto keys = feature4521_detail::unpack(reply[0]);
    k1 = keys[0];
    k2 = keys[1];
    k3 = keys[2];
    k4 = keys[3];
    k5 = keys[4];
    return true;
}

bool Feature4521DisableKeys::GetCapabilities(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return read_keys(feature4521_detail::kGetCapabilities, Cached::Yes, k1, k2, k3, k4, k5);
}

bool Feature4521DisableKeys::GetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return read_keys(feature4521_detail::kGetDisabledKeys, Cached::No, k1, k2, k3, k4, k5);
}

bool Feature4521DisableKeys::SetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return steps::mark_configured(*this, feature4521_detail::kTag, __PRETTY_FUNCTION__) &&
           steps::send_traced(*this, feature4521_detail::kSetDisabledKeys,
                              {wire::pack_flags<feature4521_detail::kKeys>({k1, k2, k3, k4, k5})},
                              feature4521_detail::kMinimum, feature4521_detail::kTag, __PRETTY_FUNCTION__);
}

void Feature4521DisableKeys::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& payload) {
    // Only a Set reply with at least one byte produces a SettingChange, and the reply's swid is
    // passed on unchanged.
    if (function != feature4521_detail::kSetDisabledKeys || payload.empty()) {
        return;
    }
    const auto keys = feature4521_detail::unpack(payload[0]);
    Producer<SettingChange>::produce(
        [swid, keys](SettingChange* target) {
            // The order k1 to k5 matches the outputs of read_keys, so listeners and readers see
            // the same mapping.
            target->onSettingChange(swid, keys[0], keys[1], keys[2], keys[3], keys[4]);
        },
        "Feature4521DisableKeys::SettingChange::onSettingChange");
}

} // namespace devio
