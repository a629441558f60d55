/*
 * Reads, sets and reports a microphone's polar pattern over HID++ 2.0 functions 0 to 2, and names
 * the patterns locally. Every device byte that stands for a pattern passes through
 * getPatternIdFromByte, so values outside 1 to 4 reach callers as Unknown. The get and set calls
 * share read_pattern, which refuses a null output before any query. getInfo turns a capability
 * bitmask into a list, and the helper methods convert between patterns, ints and names without
 * device traffic.
 */
#include "devio/Source/Features/Feature8330MicrophonePolarPattern.h"

#include <array>
#include <utility>

#include "devio/Source/Features/AudioAdjust.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8330, regHIDPP200x8330, IFeature8330MicrophonePolarPattern, 0x8330,
                   Feature8330MicrophonePolarPattern, FeatureProtocol::Hpp20)

namespace feature8330_detail {

using Pattern = IIFeature8330MicrophonePolarPattern::PolarPattern;

constexpr int kGetInfo = 0;
constexpr int kGetPattern = 1;
constexpr int kSetPattern = 2;
constexpr std::size_t kReplyBytes = 1;
constexpr unsigned int kCapabilityBits = 4; // bit n: pattern n + 1

constexpr int kChanged = 0;
constexpr const char* kChangedJob = "Feature8330MicrophonePolarPattern::Report::onMicPolarPatternChanged";

// Indexed by pattern value, so the order must match the enum, with Unknown first.
constexpr std::array<const char*, 5> kNames{"Unknown", "Cardioid_Stereo", "Cardioid_Mono", "Bidirectional",
                                            "Omnidirectional"};

// One pattern byte of the reply into `out`.
bool read_pattern(IIFeature& feature, int function, const std::vector<Byte>& params, Pattern* out) {
    if (!audio::all_given(out)) {
        return skeleton::refuse();
    }
    return skeleton::query(feature, function, params, {kReplyBytes}, [out](const std::vector<Byte>& reply) {
        *out = Feature8330MicrophonePolarPattern::getPatternIdFromByte(reply[0]);
    });
}

} // namespace feature8330_detail

Feature8330MicrophonePolarPattern::Feature8330MicrophonePolarPattern(int id, Byte index,
                                                                     std::weak_ptr<IDevice> device,
                                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

feature8330_detail::Pattern Feature8330MicrophonePolarPattern::getPatternIdFromByte(Byte value) {
    // Example: 3 gives Bidirectional, while 0 and 9 both give Unknown.
    return value >= Cardioid_Stereo && value <= Omnidirectional
               ? static_cast<feature8330_detail::Pattern>(value)
               : Unknown;
}

bool Feature8330MicrophonePolarPattern::getInfo(std::vector<PolarPattern>* patterns) {
    if (!audio::all_given(patterns)) {
        return skeleton::refuse();
    }
    return skeleton::query(*this, feature8330_detail::kGetInfo, {}, {feature8330_detail::kReplyBytes},
                           [patterns](const std::vector<Byte>& reply) {
                               // Bits 0 to 3 map to patterns 1 to 4, and higher bits are ignored.
                               // A byte of 0x05 appends Cardioid_Stereo, then Bidirectional.
                               for (unsigned int bit = 0; bit < feature8330_detail::kCapabilityBits; ++bit) {
                                   if (wire::bit(reply[0], bit)) {
                                       patterns->push_back(static_cast<feature8330_detail::Pattern>(bit + 1));
                                   }
                               }
                           });
}

bool Feature8330MicrophonePolarPattern::getMicPolarPattern(PolarPattern* pattern) {
    return feature8330_detail::read_pattern(*this, feature8330_detail::kGetPattern, {}, pattern);
}

bool Feature8330MicrophonePolarPattern::setMicPolarPattern(PolarPattern pattern, PolarPattern* result) {
    // The requested pattern goes as one byte. result is filled from the device's reply byte, so it
    // can differ from the request.
    return feature8330_detail::read_pattern(*this, feature8330_detail::kSetPattern,
                                            {static_cast<Byte>(pattern)}, result);
}

std::string Feature8330MicrophonePolarPattern::helperGetPatternName(PolarPattern pattern) {
    // Out-of-table values fall back to the first entry: pattern 9 gives "Unknown".
    return pattern < feature8330_detail::kNames.size() ? feature8330_detail::kNames[pattern]
                                                       : feature8330_detail::kNames[Unknown];
}

int Feature8330MicrophonePolarPattern::helperGetIntFromPattern(PolarPattern pattern) {
    return pattern;
}

feature8330_detail::Pattern Feature8330MicrophonePolarPattern::helperGetPatternFromInt(int value) {
    // The int is narrowed to Byte before the 1-to-4 test, so the test sees the narrowed value, not
    // the whole int; the blend feature's getModeFromInt tests the whole int instead.
    return getPatternIdFromByte(static_cast<Byte>(value));
}

void Feature8330MicrophonePolarPattern::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // An empty payload is an error whatever its function.
    if (audio::too_short(payload, feature8330_detail::kReplyBytes)) {
        return;
    }
    // Only function 0 is the change event, and the one-byte length passed here is already met
    // after the check above.
    skeleton::notify<Report>(
        *this, function, payload, feature8330_detail::kChanged, feature8330_detail::kReplyBytes,
        feature8330_detail::kChangedJob, [](const std::vector<Byte>& bytes) {
            const feature8330_detail::Pattern pattern = getPatternIdFromByte(bytes[0]);
            return [pattern](Report* subscriber) { subscriber->onMicPolarPatternChanged(pattern); };
        });
}

} // namespace devio
