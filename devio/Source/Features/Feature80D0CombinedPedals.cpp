/*
 * Reads and sets the combined-pedals mode of feature 0x80D0 and turns the device's change events
 * into calls on subscribed Event listeners. Only bit 0 of a reply or event byte carries the mode.
 */
#include "devio/Source/Features/Feature80D0CombinedPedals.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion80d0, regHIDPP200x80D0, IFeature80D0CombinedPedals, 0x80D0,
                   Feature80D0CombinedPedals, FeatureProtocol::Hpp20)

namespace feature80d0_detail {

constexpr int kGetCombinedPedals = 0;
constexpr int kSetCombinedPedals = 1;

constexpr int kChanged = 0;
constexpr const char* kChangedJob = "IFeature80D0CombinedPedals::Event::onCombinedPedalsChanged";

// Other bits are ignored: 0x03 gives true and 0x02 gives false.
bool combined_bit(Byte value) {
    return (value & 0x01) != 0;
}

} // namespace feature80d0_detail

Feature80D0CombinedPedals::Feature80D0CombinedPedals(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// The decoder's bit becomes the method's result, so a reply under one byte yields false.
bool Feature80D0CombinedPedals::getCombinedPedals() {
    return skeleton::query(
        *this, feature80d0_detail::kGetCombinedPedals, {}, skeleton::silent_minimum(1),
        [](const std::vector<Byte>& reply) { return feature80d0_detail::combined_bit(reply[0]); });
}

bool Feature80D0CombinedPedals::setCombinedPedals(bool combined) {
    return skeleton::command(*this, feature80d0_detail::kSetCombinedPedals,
                             {static_cast<Byte>(combined ? 1 : 0)});
}

void Feature80D0CombinedPedals::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Event>(*this, function, payload, feature80d0_detail::kChanged, 1,
                            feature80d0_detail::kChangedJob, [](const std::vector<Byte>& event) {
                                // The bit is read once and captured by value, so each subscriber
                                // gets the same mode without the payload.
                                const bool combined = feature80d0_detail::combined_bit(event[0]);
                                return [combined](Event* subscriber) {
                                    subscriber->onCombinedPedalsChanged(combined);
                                };
                            });
}

} // namespace devio
