/*
 * Implements HID++ 2.0 feature 0x1D4B. Each notification of at least three bytes is turned into
 * three flags and published to Report subscribers. A shorter one records CommandResponseTooShort
 * and is dropped.
 */
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"

#include <utility>

#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature1D4BWirelessStatus, regHIDPP200x1D4B,
                   IFeature1D4BWirelessStatus, 0x1D4B, Feature1D4BWirelessStatus, FeatureProtocol::Hpp20)

namespace feature1d4b_detail {

constexpr const char* kTag = "Feature1D4BWirelessStatus";
constexpr unsigned kInfo = 2;

constexpr std::size_t kReconnectByte = 0;
constexpr std::size_t kConfigNeededByte = 1;
constexpr std::size_t kPowerswitchByte = 2;
constexpr Byte kFlagSet = 0x01; // any other value reads as false

} // namespace feature1d4b_detail

// Passes the identifiers straight to Feature and adds no state of its own.
Feature1D4BWirelessStatus::Feature1D4BWirelessStatus(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

void Feature1D4BWirelessStatus::onFeatureReport(int /*function*/, const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature1d4b_detail::kTag, feature1d4b_detail::kInfo,
                "Feature1D4BWirelessStatus::onFeatureReport");
    // Bytes 0 to 2 are all read, so the payload needs at least three bytes. A shorter payload
    // records the error in the last-error record and publishes nothing.
    if (payload.size() <= feature1d4b_detail::kPowerswitchByte) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return;
    }
    // For example, a payload of 01 00 01 publishes reconnect true, config_needed false and
    // powerswitch true.
    const bool reconnect = payload[feature1d4b_detail::kReconnectByte] == feature1d4b_detail::kFlagSet;
    const bool config_needed = payload[feature1d4b_detail::kConfigNeededByte] == feature1d4b_detail::kFlagSet;
    const bool powerswitch = payload[feature1d4b_detail::kPowerswitchByte] == feature1d4b_detail::kFlagSet;
    Producer<Report>::produce(
        [reconnect, config_needed, powerswitch](Report* target) {
            target->onWirelessStatusEvent(reconnect, config_needed, powerswitch);
        },
        "Feature1D4BWirelessStatus::Report::onWirelessStatusEvent");
}

} // namespace devio
