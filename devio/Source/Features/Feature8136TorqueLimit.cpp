/*
 * Implements the torque-limit feature: a one-byte information query, get and set of the 16-bit
 * limit, and its update report. Both getters give the skeleton a minimum reply length, so their
 * reads stay within the reply. Their outputs go through write_out with no null test here.
 */
#include "devio/Source/Features/Feature8136TorqueLimit.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8136, regHIDPP200x8136, IFeature8136TorqueLimit, 0x8136,
                   Feature8136TorqueLimit, FeatureProtocol::Hpp20)

namespace feature8136_detail {

constexpr int kGetInfo = 0;
constexpr int kGet = 1;
constexpr int kSet = 2;
constexpr std::size_t kInfoBytes = 1;
// Two bytes, used both as the getter's minimum reply length and as the update report's byte count.
constexpr std::size_t kValueBytes = 2;

constexpr int kUpdated = 0;
constexpr const char* kUpdatedJob = "feature8136TorqueLimit::Event::onTorqueLimitUpdated";

} // namespace feature8136_detail

Feature8136TorqueLimit::Feature8136TorqueLimit(int id, Byte index, std::weak_ptr<IDevice> device,
                                               FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8136TorqueLimit::getInfo(unsigned char* info) {
    // reply[0] is indexed directly because the one-byte minimum is required first.
    return skeleton::query(*this, feature8136_detail::kGetInfo, {}, {feature8136_detail::kInfoBytes},
                           [&](const std::vector<Byte>& reply) { write_out(info, reply[0]); });
}

bool Feature8136TorqueLimit::getTorqueLimit(unsigned short* torqueLimit) {
    return skeleton::read_be16(*this, feature8136_detail::kGet, torqueLimit,
                               {feature8136_detail::kValueBytes});
}

bool Feature8136TorqueLimit::setTorqueLimit(unsigned short torqueLimit) {
    return skeleton::write_be16(*this, feature8136_detail::kSet, torqueLimit);
}

void Feature8136TorqueLimit::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Report function 0 delivers the new limit to onTorqueLimitUpdated on each subscriber.
    skeleton::notify<Event>(*this, function, payload, feature8136_detail::kUpdated,
                            feature8136_detail::kValueBytes, feature8136_detail::kUpdatedJob,
                            skeleton::be16_value(&Event::onTorqueLimitUpdated));
}

} // namespace devio
