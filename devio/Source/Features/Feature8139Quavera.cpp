/*
 * Reads and writes two 16-bit gains, KF and QV, with the skeleton's helpers; each getter refuses a
 * null output and requires a two-byte reply. The device reports a change to either gain through
 * its own report function. onFeatureReport offers the payload to the KF report first and to the QV
 * report only when the KF call returns false.
 */
#include "devio/Source/Features/Feature8139Quavera.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8139, regHIDPP200x8139, IFeature8139Quavera, 0x8139,
                   Feature8139Quavera, FeatureProtocol::Hpp20)

namespace feature8139_detail {

// Request functions 0 and 1 belong to KF, and 2 and 3 belong to QV.
constexpr int kGetKF = 0;
constexpr int kSetKF = 1;
constexpr int kGetQV = 2;
constexpr int kSetQV = 3;
constexpr std::size_t kValueBytes = 2;

// Report functions 0 and 1 tell which gain changed; both reports carry two bytes.
constexpr int kKFUpdated = 0;
constexpr int kQVUpdated = 1;
constexpr const char* kKFUpdatedJob = "feature8139Quavera::report::onGainKFUpdated";
constexpr const char* kQVUpdatedJob = "feature8139Quavera::report::onGainQVUpdated";

} // namespace feature8139_detail

Feature8139Quavera::Feature8139Quavera(int id, Byte index, std::weak_ptr<IDevice> device,
                                       FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8139Quavera::getGainKF(unsigned short* gain) {
    if (!gain) {
        return skeleton::refuse();
    }
    // The two-byte minimum means the gain is read only from a reply that carries both of its
    // bytes.
    return skeleton::read_be16(*this, feature8139_detail::kGetKF, gain, {feature8139_detail::kValueBytes});
}

bool Feature8139Quavera::setGainKF(unsigned short gain) {
    return skeleton::write_be16(*this, feature8139_detail::kSetKF, gain);
}

bool Feature8139Quavera::getGainQV(unsigned short* gain) {
    if (!gain) {
        return skeleton::refuse();
    }
    return skeleton::read_be16(*this, feature8139_detail::kGetQV, gain, {feature8139_detail::kValueBytes});
}

bool Feature8139Quavera::setGainQV(unsigned short gain) {
    return skeleton::write_be16(*this, feature8139_detail::kSetQV, gain);
}

void Feature8139Quavera::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // notify's result decides the order: when the KF call returns false, the same function and
    // payload are offered to the QV call with its own report number and callback.
    if (!skeleton::notify<Event>(*this, function, payload, feature8139_detail::kKFUpdated,
                                 feature8139_detail::kValueBytes, feature8139_detail::kKFUpdatedJob,
                                 skeleton::be16_value(&Event::onGainKFUpdated))) {
        skeleton::notify<Event>(*this, function, payload, feature8139_detail::kQVUpdated,
                                feature8139_detail::kValueBytes, feature8139_detail::kQVUpdatedJob,
                                skeleton::be16_value(&Event::onGainQVUpdated));
    }
}

} // namespace devio
