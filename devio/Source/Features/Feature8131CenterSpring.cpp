#include "devio/Source/Features/Feature8131CenterSpring.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8131, regHIDPP200x8131, IFeature8131CenterSpring, 0x8131,
                   Feature8131CenterSpring, FeatureProtocol::Hpp20)

namespace {

constexpr int kGet = 0;
constexpr int kSet = 1;
constexpr std::size_t kValueBytes = 2;

constexpr int kUpdated = 0;
constexpr const char* kUpdatedJob = "feature8131CenterSpring::Event::onCenterSpringUpdated";

} // namespace

Feature8131CenterSpring::Feature8131CenterSpring(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8131CenterSpring::getCenterSpring(unsigned short* centerSpring) {
    return skeleton::read_be16(*this, kGet, centerSpring, {kValueBytes});
}

bool Feature8131CenterSpring::setCenterSpring(unsigned short centerSpring) {
    return skeleton::write_be16(*this, kSet, centerSpring);
}

void Feature8131CenterSpring::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Event>(*this, function, payload, kUpdated, kValueBytes, kUpdatedJob,
                            skeleton::be16_value(&Event::onCenterSpringUpdated));
}

} // namespace devio
