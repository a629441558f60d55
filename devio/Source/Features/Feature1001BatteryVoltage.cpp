/*
 * Reads the battery voltage and status byte, asks the device to show its battery status, and turns
 * function-0 notifications into OnBatteryInfoChange events. Reads and events share decode_info,
 * which fills the same fields from the first three bytes. Only an event sets the marker, to 1.
 */
#include "devio/Source/Features/Feature1001BatteryVoltage.h"

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1001, regHIDPP200x1001, IFeature1001BatteryVoltage, 0x1001,
                   Feature1001BatteryVoltage, FeatureProtocol::Hpp20)

namespace feature1001_detail {

constexpr int kGetBatteryInfo = 0;
constexpr int kShowBatteryStatus = 1;
constexpr int kInfoEvent = 0;
constexpr std::size_t kInfoSize = 3;
// An event needs four bytes although decode_info reads only three.
constexpr std::size_t kEventMinimum = 4;
constexpr Byte kAnnouncedMarker = 1;

// Fills everything but the marker from the first three payload bytes.
void decode_info(const std::vector<Byte>& payload, IIFeature1001BatteryVoltage::BatteryInfo& info) {
    const Byte status = wire::byte_at(payload, 2);
    info.voltage = wire::be16(payload, 0);
    // Example: a status byte of 0x9B sets flagBit7, flagBit4 and flagBit3 and gives statusBits 3;
    // bits 5 and 6 are dropped.
    info.flagBit7 = (status & 0x80) != 0;
    info.flagBit4 = (status & 0x10) != 0;
    info.flagBit3 = (status & 0x08) != 0;
    info.statusBits = status & 0x07;
}

} // namespace feature1001_detail

bool Feature1001BatteryVoltage::getBatteryInfo(BatteryInfo& info) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1001_detail::kGetBatteryInfo, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1001_detail::kInfoSize)) {
        return false;
    }
    feature1001_detail::decode_info(reply, info);
    return true;
}

bool Feature1001BatteryVoltage::showBatteryStatus() {
    std::vector<Byte> reply;
    // Succeeds only when the device answers with at least one byte; the byte itself is not read.
    return sendFeatureCommand(feature1001_detail::kShowBatteryStatus, {}, reply, Cached::No) &&
           wire::has_minimum(reply, 1);
}

void Feature1001BatteryVoltage::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (event != feature1001_detail::kInfoEvent || payload.size() < feature1001_detail::kEventMinimum) {
        return;
    }
    BatteryInfo info;
    info.marker = feature1001_detail::kAnnouncedMarker;
    feature1001_detail::decode_info(payload, info);
    Producer<Report>::produce([info](Report* subscriber) { subscriber->OnBatteryInfoChange(info); },
                              "IFeature1001BatteryVoltage::Report::OnBatteryInfoChange");
}

} // namespace devio
