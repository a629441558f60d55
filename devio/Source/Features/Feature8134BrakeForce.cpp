/*
 * Implements the brake-force feature: an information byte, get and set of the maximum load point
 * as a 16-bit value, and its change report. Unlike the neighbouring features, the getters hand
 * their output pointers straight to write_out and the skeleton helpers. They make no null test of
 * their own and pass no minimum reply length. The change report goes through notify like the
 * others.
 */
#include "devio/Source/Features/Feature8134BrakeForce.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8134, regHIDPP200x8134, IFeature8134BrakeForce, 0x8134,
                   Feature8134BrakeForce, FeatureProtocol::Hpp20)

namespace feature8134_detail {

constexpr int kGetInfo = 0;
constexpr int kGetMaxLoadPoint = 1;
constexpr int kSetMaxLoadPoint = 2;

// The change report is numbered apart from the requests and carries the two bytes of the new
// maximum load point.
constexpr int kChanged = 0;
constexpr std::size_t kChangedBytes = 2;
constexpr const char* kChangedJob = "IFeature8134BrakeForce::Report::OnMaxLoadPointChanged";

} // namespace feature8134_detail

Feature8134BrakeForce::Feature8134BrakeForce(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8134BrakeForce::GetInfo(unsigned char* info) {
    // Function 0 sends no parameters and stores reply byte 0 through write_out.
    return skeleton::query(*this, feature8134_detail::kGetInfo, {}, {},
                           [&](const std::vector<Byte>& reply) { write_out(info, wire::byte_at(reply, 0)); });
}

bool Feature8134BrakeForce::GetMaxLoadPoint(unsigned short* maxLoadPoint) {
    return skeleton::read_be16(*this, feature8134_detail::kGetMaxLoadPoint, maxLoadPoint);
}

bool Feature8134BrakeForce::SetMaxLoadPoint(unsigned short maxLoadPoint) {
    return skeleton::write_be16(*this, feature8134_detail::kSetMaxLoadPoint, maxLoadPoint);
}

void Feature8134BrakeForce::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Report function 0 with its two bytes reaches OnMaxLoadPointChanged, with be16_value folding
    // the bytes into one number.
    skeleton::notify<Event>(*this, function, payload, feature8134_detail::kChanged,
                            feature8134_detail::kChangedBytes, feature8134_detail::kChangedJob,
                            skeleton::be16_value(&Event::OnMaxLoadPointChanged));
}

} // namespace devio
