/*
 * Implements HID++ 2.0 feature 0x1BC0. reportUsages checks the usage count, then sends the list in
 * chunks of up to six; resetAllUsages sends one empty command. Device notifications are decoded
 * into a UsagePackage and published to Report subscribers.
 */
#include "devio/Source/Features/Feature1BC0ReportHIDUsages.h"

#include <algorithm>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1BC0, regHIDPP200x1BC0, IFeature1BC0ReportHIDUsages, 0x1BC0,
                   Feature1BC0ReportHIDUsages, FeatureProtocol::Hpp20)

namespace feature1bc0_detail {

constexpr int kReportUsages = 1;
constexpr int kResetAllUsages = 2;
constexpr int kUsageEvent = 0;

constexpr std::size_t kUsagesPerRequest = 6;
// The device takes no request with a single usage.
constexpr std::size_t kFewestUsages = 2;
constexpr std::size_t kEventFirstUsage = 2;

// Applies both limits to the whole list up front. For example, 8 usages pass (chunks of 6 and 2),
// 7 fail because 7 % 6 == 1, and 1 fails the minimum.
bool every_chunk_acceptable(std::size_t count) {
    return count >= kFewestUsages && count % kUsagesPerRequest != 1;
}

} // namespace feature1bc0_detail

bool Feature1BC0ReportHIDUsages::getInfo() {
    return true;
}

bool Feature1BC0ReportHIDUsages::reportUsages(Byte b, UsagePackage package) {
    const auto& usages = package.usages;
    if (!feature1bc0_detail::every_chunk_acceptable(usages.size())) {
        return false;
    }
    // Each request carries b, the usage page as two big-endian bytes, and up to six usages, so at
    // most 15 bytes. The first failed chunk stops the loop, and chunks already sent stay sent.
    for (std::size_t first = 0; first < usages.size(); first += feature1bc0_detail::kUsagesPerRequest) {
        const std::size_t end = std::min(usages.size(), first + feature1bc0_detail::kUsagesPerRequest);
        std::vector<Byte> params{b};
        wire::append_be16(params, package.usagePage & 0xFFFF);
        for (std::size_t i = first; i < end; ++i) {
            wire::append_be16(params, usages[i] & 0xFFFF);
        }
        if (!wire::command(*this, feature1bc0_detail::kReportUsages, params)) {
            return false;
        }
    }
    return true;
}

bool Feature1BC0ReportHIDUsages::resetAllUsages() {
    return wire::command(*this, feature1bc0_detail::kResetAllUsages, {});
}

void Feature1BC0ReportHIDUsages::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // Only event 0 is read, and it needs at least the two bytes of the usage page.
    if (event != feature1bc0_detail::kUsageEvent || payload.size() < 2) {
        return;
    }
    // For example, a payload of 00 0C 00 E9 00 00 00 EA gives page 0x0C and usages [0xE9, 0xEA].
    UsagePackage package;
    package.usagePage = wire::be16(payload, 0);
    // A pair is read only when both its bytes came; zeros are unused slots.
    for (std::size_t at = feature1bc0_detail::kEventFirstUsage; at + 1 < payload.size(); at += 2) {
        if (const unsigned int usage = wire::be16(payload, at); usage != 0) {
            package.usages.push_back(usage);
        }
    }
    Producer<Report>::produce([package](Report* target) { target->OnUsageEvent(package); },
                              "IFeature1BC0ReportHIDUsages::Report::OnUsageEvent");
}

} // namespace devio
