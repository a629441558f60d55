#include "devio/Source/Features/Feature4521DisableKeys.h"

#include <array>

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4521DisableKeys, regHIDPP200x4521, IFeature4521DisableKeys, 0x4521,
                   Feature4521DisableKeys, FeatureProtocol::Hpp20)

namespace {

constexpr const char* kTag = "Feature4521DisableKeys";
constexpr int kGetCapabilities = 0;
constexpr int kGetDisabledKeys = 1;
constexpr int kSetDisabledKeys = 2;
constexpr std::size_t kMinimum = 2;
constexpr std::size_t kKeys = 5;

std::array<bool, kKeys> unpack(Byte keys) { return wire::unpack_flags<kKeys>(keys); }

} // namespace

bool Feature4521DisableKeys::read_keys(int function, Cached cached, bool& k1, bool& k2, bool& k3, bool& k4,
                                       bool& k5) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, function, {0x00}, cached, kMinimum, reply)) {
        return false;
    }
    const auto keys = unpack(reply[0]);
    k1 = keys[0];
    k2 = keys[1];
    k3 = keys[2];
    k4 = keys[3];
    k5 = keys[4];
    return true;
}

bool Feature4521DisableKeys::GetCapabilities(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return read_keys(kGetCapabilities, Cached::Yes, k1, k2, k3, k4, k5);
}

bool Feature4521DisableKeys::GetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return read_keys(kGetDisabledKeys, Cached::No, k1, k2, k3, k4, k5);
}

bool Feature4521DisableKeys::SetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) {
    return steps::mark_configured(*this, kTag, __PRETTY_FUNCTION__) &&
           steps::send_traced(*this, kSetDisabledKeys, {wire::pack_flags<kKeys>({k1, k2, k3, k4, k5})}, kMinimum, kTag,
                              __PRETTY_FUNCTION__);
}

void Feature4521DisableKeys::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& payload) {
    if (function != kSetDisabledKeys || payload.empty()) {
        return;
    }
    const auto keys = unpack(payload[0]);
    Producer<SettingChange>::produce(
        [swid, keys](SettingChange* target) {
            target->onSettingChange(swid, keys[0], keys[1], keys[2], keys[3], keys[4]);
        },
        "Feature4521DisableKeys::SettingChange::onSettingChange");
}

} // namespace devio
