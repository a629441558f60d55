/*
 * Manages the operating range: getInfo reads three 16-bit values, and its first two serve as the
 * lower and upper bounds. getOperatingRange reads the current value. setOperatingRange checks its
 * argument against the bounds before writing, so it must call getInfo first. Update reports of two
 * bytes reach operatingRangeUpdated on each subscriber.
 */
#include "devio/Source/Features/Feature8138OperatingRange.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8138, regHIDPP200x8138, IFeature8138OperatingRange, 0x8138,
                   Feature8138OperatingRange, FeatureProtocol::Hpp20)

namespace feature8138_detail {

constexpr int kGetInfo = 0;
constexpr int kGet = 1;
constexpr int kSet = 2;
// Three 16-bit values at reply offsets 0, 2 and 4.
constexpr std::size_t kInfoBytes = 6;
constexpr std::size_t kValueBytes = 2;

constexpr int kUpdated = 0;
constexpr const char* kUpdatedJob = "feature8138OperatingRange::report::operatingRangeUpdated";

} // namespace feature8138_detail

Feature8138OperatingRange::Feature8138OperatingRange(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8138OperatingRange::getInfo(unsigned short* lowerBound, unsigned short* upperBound,
                                        unsigned short* value3) {
    return skeleton::query(
        *this, feature8138_detail::kGetInfo, {}, {feature8138_detail::kInfoBytes},
        [&](const std::vector<Byte>& reply) {
            // Each pointer is passed to write_out as given; setOperatingRange passes null for
            // value3 because it uses only the bounds.
            write_out(lowerBound, wire::be16(reply, 0));
            write_out(upperBound, wire::be16(reply, 2));
            write_out(value3, wire::be16(reply, 4));
        },
        Cached::Yes);
}

bool Feature8138OperatingRange::getOperatingRange(unsigned short* operatingRange) {
    if (!operatingRange) {
        return skeleton::refuse();
    }
    // The two-byte minimum is given to read_be16, so the value is read only from a reply that
    // carries it.
    return skeleton::read_be16(*this, feature8138_detail::kGet, operatingRange,
                               {feature8138_detail::kValueBytes});
}

// The bounds are asked every time (the response cache may answer), never kept here.
bool Feature8138OperatingRange::setOperatingRange(unsigned short operatingRange) {
    unsigned short lower = 0;
    unsigned short upper = 0;
    // A failed getInfo returns false directly instead of going through refuse.
    if (!getInfo(&lower, &upper, nullptr)) {
        return false;
    }
    // Both bounds are inclusive: with bounds 40 and 900, the values 40 and 900 are written, while
    // 39 and 901 are refused without a request.
    if (operatingRange < lower || operatingRange > upper) {
        return skeleton::refuse();
    }
    return skeleton::write_be16(*this, feature8138_detail::kSet, operatingRange);
}

void Feature8138OperatingRange::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Report function 0 with two bytes is turned into one value for operatingRangeUpdated.
    skeleton::notify<Event>(*this, function, payload, feature8138_detail::kUpdated,
                            feature8138_detail::kValueBytes, feature8138_detail::kUpdatedJob,
                            skeleton::be16_value(&Event::operatingRangeUpdated));
}

} // namespace devio
