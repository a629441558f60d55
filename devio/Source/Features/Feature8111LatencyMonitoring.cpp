/*
 * Drives the latency monitoring feature. It reads the three capability bytes, checks and packs a
 * request that switches latency notifications on or off, and decodes each latency event into eight
 * 16-bit values for subscribed Report objects. The thresholds are checked here before any bytes
 * are built, so a refused list never reaches the device.
 */
#include "devio/Source/Features/Feature8111LatencyMonitoring.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8111, regHIDPP200x8111, IFeature8111LatencyMonitoring, 0x8111,
                   Feature8111LatencyMonitoring, FeatureProtocol::Hpp20)

namespace feature8111_detail {

constexpr int kGetCapabilities = 0;
constexpr int kEnableNotifications = 1;
constexpr std::size_t kCapabilitiesMinimum = 2;
// The request has room for exactly this many bound bytes.
constexpr std::size_t kBounds = 6;

constexpr int kLatencyEvent = 0;
// Eight big-endian 16-bit values, two bytes each, fill exactly these 16 bytes.
constexpr std::size_t kLatencyEventMinimum = 16;

// Enabling needs all six bounds. Disabling may name fewer, but never more than the request holds:
// a longer list is refused rather than cut. Any list must rise strictly.
bool acceptable(bool enable, const std::vector<unsigned int>& thresholds) {
    // For example, enabling with five bounds is refused and disabling with seven is refused, while
    // disabling with none passes.
    if (enable ? thresholds.size() != kBounds : thresholds.size() > kBounds) {
        return false;
    }
    // greater_equal finds the first neighbouring pair that fails to rise, so {10, 20, 20, 30, 40,
    // 50} is refused at the two 20s; an empty or one-entry list always passes this test.
    return std::adjacent_find(thresholds.begin(), thresholds.end(), std::greater_equal<>()) == thresholds.end();
}

} // namespace feature8111_detail

Feature8111LatencyMonitoring::Feature8111LatencyMonitoring(int id, Byte index, std::weak_ptr<IDevice> device,
                                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8111LatencyMonitoring::GetCapabilities(Capabilities& capabilities) {
    return skeleton::query(*this, feature8111_detail::kGetCapabilities, {},
                           {feature8111_detail::kCapabilitiesMinimum}, [&](const std::vector<Byte>& reply) {
                               capabilities.byte0 = wire::byte_at(reply, 0);
                               capabilities.byte1 = wire::byte_at(reply, 1);
                               capabilities.byte2 = wire::byte_at(reply, 2);
                           });
}

bool Feature8111LatencyMonitoring::EnableNotifications(bool enable, uint8_t setting,
                                                       const std::vector<unsigned int>& thresholds) {
    if (!feature8111_detail::acceptable(enable, thresholds)) {
        return skeleton::refuse();
    }
    // The request is always eight bytes: the on/off flag, the setting, then six bounds.
    std::vector<Byte> params{static_cast<Byte>(enable ? 1 : 0), setting};
    for (std::size_t i = 0; i < feature8111_detail::kBounds; ++i) {
        // Missing bounds are sent as zero; a bound of 300 goes out as 44, its low byte.
        params.push_back(i < thresholds.size() ? static_cast<Byte>(thresholds[i]) : Byte{0});
    }
    return skeleton::command(*this, feature8111_detail::kEnableNotifications, params);
}

void Feature8111LatencyMonitoring::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(
        *this, function, payload, feature8111_detail::kLatencyEvent, feature8111_detail::kLatencyEventMinimum,
        "Feature8111LatencyMonitoring::Report::onLatencyEvent", [](const std::vector<Byte>& bytes) {
            LatencyEventInfo info;
            for (std::size_t k = 0; k < info.values.size(); ++k) {
                // Value k comes from bytes 2k and 2k+1, so the last one, k = 7, reads bytes 14 and
                // 15.
                info.values[k] = wire::be16(bytes, 2 * k);
            }
            return [info](Report* subscriber) { subscriber->onLatencyEvent(info); };
        });
}

} // namespace devio
