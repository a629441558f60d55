/*
 * Implements the report-rate feature. GetReportRateList reads one byte through the skeleton.
 * GetReportRate sends its own uncached request so it can trace each failure step and range-check
 * the reply. SetReportRate checks the same range before anything is sent. Rates are intervals in
 * milliseconds, with the bounds kept in one helper for both directions.
 */
#include "devio/Source/Features/Feature8060ReportRate.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Ties feature number 0x8060 and the HID++ 2.0 protocol to this class and its force-inclusion
// type.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8060, regHIDPP200x8060, IFeature8060ReportRate, 0x8060,
                   Feature8060ReportRate, FeatureProtocol::Hpp20)

namespace feature8060_detail {

constexpr const char* kTag = "Feature8060ReportRate";
constexpr unsigned kDebug = 3;

// Function numbers; a rate reply needs at least one byte.
constexpr int kGetReportRateList = 0;
constexpr int kGetReportRate = 1;
constexpr int kSetReportRate = 2;
constexpr std::size_t kReadMinimum = 1;

// An interval of 1 ms means 1000 reports per second, and 8 ms means 125.
constexpr uint8_t kFastestRateMs = 1;
constexpr uint8_t kSlowestRateMs = 8;

// Both bounds are inclusive: 1 and 8 pass, while 0 and 9 fail.
bool valid_rate(uint8_t rate) {
    return rate >= kFastestRateMs && rate <= kSlowestRateMs;
}

} // namespace feature8060_detail

Feature8060ReportRate::Feature8060ReportRate(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8060ReportRate::GetReportRateList(uint8_t* list) {
    // A null output is refused before any request goes out.
    if (list == nullptr) {
        return skeleton::refuse();
    }
    // Only one byte of the list is read, into the first byte at list.
    return skeleton::read_byte(*this, feature8060_detail::kGetReportRateList, {}, *list);
}

bool Feature8060ReportRate::GetReportRate(uint8_t* rate) {
    if (rate == nullptr) {
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::GetReportRate null ptr");
        return skeleton::refuse();
    }
    std::vector<Byte> reply;
    // The request is uncached, so each call reaches the device.
    if (!sendFeatureCommand(feature8060_detail::kGetReportRate, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::GetReportRate failed");
        return false;
    }
    // Checked before reply[0] is read.
    if (!skeleton::meets(reply, {feature8060_detail::kReadMinimum})) {
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::GetReportRate response too short");
        return false;
    }
    if (!feature8060_detail::valid_rate(reply[0])) {
        // A rate outside the range is a reply that does not fit, and the caller learns it as such.
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::GetReportRate invalid report rate");
        ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
        return false;
    }
    *rate = reply[0];
    DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                "Feature8060ReportRate::GetReportRate succeeded");
    return true;
}

bool Feature8060ReportRate::SetReportRate(uint8_t rate) {
    // An out-of-range rate such as 0 or 16 never reaches the device.
    if (!feature8060_detail::valid_rate(rate)) {
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::SetReportRate invalid report rate");
        return skeleton::refuse();
    }
    // The rate is the single parameter byte.
    if (!skeleton::command(*this, feature8060_detail::kSetReportRate, {rate})) {
        DEVIO_TRACE(feature8060_detail::kTag, feature8060_detail::kDebug,
                    "Feature8060ReportRate::SetReportRate failed (%dms)", rate);
        return false;
    }
    return true;
}

} // namespace devio
