/*
 * Implements HID++ 2.0 feature 0x1C00. Each method first resets its outputs to their presets,
 * builds big-endian parameters, and goes through ask, which clears the reply, sends uncached and
 * checks the reply length. Decoding happens only after ask succeeds, so a short or failed reply
 * leaves the presets in place.
 */
#include "devio/Source/Features/Feature1C00PersistentRemappableAction.h"

#include <vector>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1C00, regHIDPP200x1C00, IFeature1C00PersistentRemappableAction,
                   0x1C00, Feature1C00PersistentRemappableAction, FeatureProtocol::Hpp20)

namespace feature1c00_detail {

constexpr int kGetFeatureInfo = 0;
constexpr int kGetCount = 1;
constexpr int kGetCidInfo = 2;
constexpr int kGetPersistentAction = 3;
constexpr int kSetPersistentAction = 4;
constexpr int kResetPersistentAction = 5;
constexpr int kResetToFactorySettings = 6;

constexpr std::size_t kWordReply = 2;
constexpr std::size_t kActionReply = 8;
constexpr int kCountPreset = -1;
constexpr unsigned int kCidInfoPreset = 0xFFFFFFFF;

// Builds the low 16 bits of cid, big-endian, followed by z. For example, cid 0x10053 with z 1
// gives 00 53 01.
std::vector<Byte> cid_params(unsigned int cid, Byte z) {
    std::vector<Byte> params;
    wire::append_be16(params, cid & 0xFFFF);
    params.push_back(z);
    return params;
}

} // namespace feature1c00_detail

// A failed request is reported as Failure, whatever the send recorded.
bool Feature1C00PersistentRemappableAction::ask(int function, const std::vector<Byte>& params,
                                                std::vector<Byte>& reply, std::size_t minimum) {
    // The reply is cleared first, so a stale reply from an earlier call can never satisfy the
    // length check.
    reply.clear();
    if (!sendFeatureCommand(function, params, reply, Cached::No)) {
        ErrorStatus(ErrorCode::Failure).extract();
        return false;
    }
    // The minimum is checked only after a successful send. A reply shorter than the minimum
    // returns false even though the exchange succeeded.
    return wire::has_minimum(reply, minimum);
}

bool Feature1C00PersistentRemappableAction::getFeatureInfo(unsigned int& info) {
    info = 0;
    std::vector<Byte> reply;
    if (!ask(feature1c00_detail::kGetFeatureInfo, {}, reply, feature1c00_detail::kWordReply)) {
        return false;
    }
    info = wire::be16(reply, 0);
    return true;
}

// Each count is a single reply byte, 0 to 255, so the preset of -1 marks a call that got no usable
// reply.
bool Feature1C00PersistentRemappableAction::getCount(int& first, int& second) {
    first = feature1c00_detail::kCountPreset;
    second = feature1c00_detail::kCountPreset;
    std::vector<Byte> reply;
    if (!ask(feature1c00_detail::kGetCount, {}, reply, feature1c00_detail::kWordReply)) {
        return false;
    }
    first = reply[0];
    second = reply[1];
    return true;
}

bool Feature1C00PersistentRemappableAction::getCidInfo(Byte x, Byte y, unsigned int& value) {
    // The preset 0xFFFFFFFF can never come from a 16-bit decode, so a caller can tell a failed
    // call apart.
    value = feature1c00_detail::kCidInfoPreset;
    std::vector<Byte> reply;
    if (!ask(feature1c00_detail::kGetCidInfo, {x, y}, reply, feature1c00_detail::kWordReply)) {
        return false;
    }
    value = wire::be16(reply, 0);
    return true;
}

bool Feature1C00PersistentRemappableAction::getPersistentAction(unsigned int cid, Byte z,
                                                                PersistentAction& action) {
    action = PersistentAction{};
    std::vector<Byte> reply;
    if (!ask(feature1c00_detail::kGetPersistentAction, feature1c00_detail::cid_params(cid, z), reply,
             feature1c00_detail::kActionReply)) {
        return false;
    }
    // Needs all 8 reply bytes: bytes 0–1 and 4–5 are big-endian words, and the other four are
    // single bytes.
    action.word0 = wire::be16(reply, 0);
    action.byte2 = reply[2];
    action.byte3 = reply[3];
    action.word4 = wire::be16(reply, 4);
    action.byte6 = reply[6];
    action.byte7 = reply[7];
    return true;
}

bool Feature1C00PersistentRemappableAction::setPersistentAction(unsigned int cid, Byte a, Byte b,
                                                                unsigned int value, Byte c) {
    // Parameter layout (seven bytes): cid in 2 bytes, then a and b, then value in 2 bytes, then c.
    // A minimum of 0 accepts any reply, even an empty one.
    std::vector<Byte> params;
    wire::append_be16(params, cid & 0xFFFF);
    wire::append(params, {a, b});
    wire::append_be16(params, value & 0xFFFF);
    params.push_back(c);
    std::vector<Byte> reply;
    return ask(feature1c00_detail::kSetPersistentAction, params, reply, 0);
}

bool Feature1C00PersistentRemappableAction::resetPersistentAction(unsigned int cid, Byte z) {
    std::vector<Byte> reply;
    return ask(feature1c00_detail::kResetPersistentAction, feature1c00_detail::cid_params(cid, z), reply, 0);
}

bool Feature1C00PersistentRemappableAction::resetToFactorySettings(Byte z) {
    std::vector<Byte> reply;
    // z is the only parameter byte, and any reply length is accepted.
    return ask(feature1c00_detail::kResetToFactorySettings, {z}, reply, 0);
}

} // namespace devio
