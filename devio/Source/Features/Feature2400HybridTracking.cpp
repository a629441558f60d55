/*
 * Drives the hybrid tracking feature. Functions 0 and 1 read and set whether the hybrid engine
 * runs, and 2 and 3 read and set the reporting mode, with each failure traced at debug level 3. A
 * reported mode is accepted only if it matches one of the three enumerators in kModes. Device
 * reports of at least 16 bytes are dispatched by event number: event 15 is forwarded whole as raw
 * data, event 1 is decoded by speedReport into a SpeedInfo record, and other events are ignored.
 */
#include "devio/Source/Features/Feature2400HybridTracking.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2400HybridTracking, regHIDPP200x2400, IFeature2400HybridTracking,
                   0x2400, Feature2400HybridTracking, FeatureProtocol::Hpp20)

namespace feature2400_detail {

constexpr const char* kTag = "Feature2400HybridTracking";
constexpr unsigned kDebug = 3;
constexpr int kIsEnabled = 0;
constexpr int kEnable = 1;
constexpr int kGetMode = 2;
constexpr int kSetMode = 3;
constexpr std::size_t kMinimum = 1;

constexpr int kStateChange = 1;
constexpr int kRawData = 15;
constexpr std::size_t kEventMinimum = 16;

// The reply byte is compared against these in order; a byte matching none of them is rejected.
constexpr HybridReporting::Mode kModes[] = {HybridReporting::Mode0, HybridReporting::Mode1, HybridReporting::ModeFF};

} // namespace feature2400_detail

bool Feature2400HybridTracking::IsHybridEngineEnabled(bool& enabled) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature2400_detail::kIsEnabled, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                    "Feature2400HybridTracking::IsHybridEngineEnabled failed");
        return false;
    }
    if (!wire::has_minimum(reply, feature2400_detail::kMinimum)) {
        return false;
    }
    DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                "Feature2400HybridTracking::IsHybridEngineEnabled returned %d", reply[0]);
    // Only exactly 1 counts as enabled.
    enabled = reply[0] == 1;
    return true;
}

bool Feature2400HybridTracking::EnableHybridEngine(bool enable) {
    std::vector<Byte> reply;
    // The bool goes out as a single byte, 1 or 0.
    if (!sendFeatureCommand(feature2400_detail::kEnable, {Byte{enable}}, reply, Cached::No)) {
        DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                    "Feature2400HybridTracking::EnableHybridEngine failed");
        return false;
    }
    return true;
}

bool Feature2400HybridTracking::GetHybridReportingMode(HybridReporting::Mode& mode) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature2400_detail::kGetMode, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                    "Feature2400HybridTracking::GetHybridReportingMode failed");
        return false;
    }
    if (!wire::has_minimum(reply, feature2400_detail::kMinimum)) {
        return false;
    }
    DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                "Feature2400HybridTracking::GetHybridReportingMode returned %d", reply[0]);
    for (const auto known : feature2400_detail::kModes) {
        if (reply[0] == known) {
            mode = known;
            return true;
        }
    }
    DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                "Feature2400HybridTracking::GetHybridReportingMode UnknownMode");
    // An unrecognised byte leaves `mode` untouched, and the call fails after building an
    // ErrorStatus with CommandResponseInvalid.
    ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
    return false;
}

bool Feature2400HybridTracking::SetHybridReportingMode(const HybridReporting::Mode mode) {
    std::vector<Byte> reply;
    // The enumerator's value is narrowed to one byte.
    if (!sendFeatureCommand(feature2400_detail::kSetMode, {static_cast<Byte>(mode)}, reply, Cached::No)) {
        DEVIO_TRACE(feature2400_detail::kTag, feature2400_detail::kDebug,
                    "Feature2400HybridTracking::SetHybridReportingMode failed");
        return false;
    }
    return true;
}

void Feature2400HybridTracking::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // The same 16-byte minimum guards both events and covers every read in speedReport, whose last
    // pair ends at byte 15.
    if (payload.size() < feature2400_detail::kEventMinimum) {
        return;
    }
    if (event == feature2400_detail::kRawData) {
        // The payload is captured by copy, so listeners get the whole payload independent of the
        // caller's vector.
        Producer<Report>::produce([payload](Report* target) { target->onHybridRawData(payload); },
                                  "Feature2400HybridTracking::Report::onHybridRawData");
    } else if (event == feature2400_detail::kStateChange) {
        speedReport(payload);
    }
}

void Feature2400HybridTracking::speedReport(const std::vector<Byte>& payload) {
    HybridReporting::SpeedInfo info;
    info.value0 = wire::byte_at(payload, 0);
    // Offsets 1, 3, 5 and 7 are signed big-endian pairs: bytes 0xFF 0xFE give -2.
    info.value1 = wire::be16_signed(payload, 1);
    info.value2 = wire::be16_signed(payload, 3);
    info.value3 = wire::be16_signed(payload, 5);
    info.value4 = wire::be16_signed(payload, 7);
    // Offsets 9 and 11 are read unsigned, so 0xFF 0xFE there gives 65534.
    info.value5 = wire::be16(payload, 9);
    info.value6 = wire::be16(payload, 11);
    // Byte 13 is not part of the record.
    info.value7 = wire::be16(payload, 14);
    Producer<Report>::produce([info](Report* target) { target->onHybridStateChange(info); },
                              "Feature2400HybridTracking::Report::onHybridStateChange");
}

} // namespace devio
