/*
 * Reads and writes the global damping value with the skeleton's 16-bit helpers and forwards the
 * device's update report to subscribers. getGlobalDamping refuses a null output before any
 * request. setGlobalDamping sends the value under function 1. Report function 0, carrying two
 * bytes, becomes an OnGlobalDampingUpdated call.
 */
#include "devio/Source/Features/Feature8133GlobalDamping.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8133, regHIDPP200x8133, IFeature8133GlobalDamping, 0x8133,
                   Feature8133GlobalDamping, FeatureProtocol::Hpp20)

namespace feature8133_detail {

// Get and set use request functions 0 and 1; the report number below is counted separately.
constexpr int kGet = 0;
constexpr int kSet = 1;

constexpr int kUpdated = 0;
constexpr std::size_t kUpdatedBytes = 2;
constexpr const char* kUpdatedJob = "IFeature8133GlobalDamping::Report::OnGlobalDampingUpdated";

} // namespace feature8133_detail

Feature8133GlobalDamping::Feature8133GlobalDamping(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// No length test of its own: bytes the answer lacks read as 0.
bool Feature8133GlobalDamping::getGlobalDamping(unsigned short* globalDamping) {
    if (!globalDamping) {
        return skeleton::refuse();
    }
    return skeleton::read_be16(*this, feature8133_detail::kGet, globalDamping);
}

bool Feature8133GlobalDamping::setGlobalDamping(unsigned short globalDamping) {
    return skeleton::write_be16(*this, feature8133_detail::kSet, globalDamping);
}

void Feature8133GlobalDamping::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // be16_value takes the place of the factory lambda that other features pass, turning the two
    // report bytes into the one value handed to OnGlobalDampingUpdated.
    skeleton::notify<Event>(*this, function, payload, feature8133_detail::kUpdated,
                            feature8133_detail::kUpdatedBytes, feature8133_detail::kUpdatedJob,
                            skeleton::be16_value(&Event::OnGlobalDampingUpdated));
}

} // namespace devio
