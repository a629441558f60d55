/*
 * Implements the centre-spring feature with skeleton helpers: function 0 reads the 16-bit value,
 * function 1 writes it, and report 0 is decoded into an onCenterSpringUpdated call for
 * subscribers.
 */
#include "devio/Source/Features/Feature8131CenterSpring.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8131, regHIDPP200x8131, IFeature8131CenterSpring, 0x8131,
                   Feature8131CenterSpring, FeatureProtocol::Hpp20)

namespace feature8131_detail {

constexpr int kGet = 0;
constexpr int kSet = 1;
// The width of the value, passed both to read_be16 and to notify.
constexpr std::size_t kValueBytes = 2;

constexpr int kUpdated = 0;
constexpr const char* kUpdatedJob = "feature8131CenterSpring::Event::onCenterSpringUpdated";

} // namespace feature8131_detail

Feature8131CenterSpring::Feature8131CenterSpring(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8131CenterSpring::getCenterSpring(unsigned short* centerSpring) {
    return skeleton::read_be16(*this, feature8131_detail::kGet, centerSpring,
                               {feature8131_detail::kValueBytes});
}

bool Feature8131CenterSpring::setCenterSpring(unsigned short centerSpring) {
    return skeleton::write_be16(*this, feature8131_detail::kSet, centerSpring);
}

void Feature8131CenterSpring::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Only reports of function kUpdated are decoded; be16_value builds the decoder from the Event
    // member to call.
    skeleton::notify<Event>(*this, function, payload, feature8131_detail::kUpdated,
                            feature8131_detail::kValueBytes, feature8131_detail::kUpdatedJob,
                            skeleton::be16_value(&Event::onCenterSpringUpdated));
}

} // namespace devio
