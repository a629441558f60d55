/*
 * Implements the extended resolution feature over HID++ 2.0: the request methods send a function
 * number and check the reply before decoding fixed byte positions. Most go through two helpers:
 * exchange_echoed requires a minimum size and the sensor echoed in byte 0, and exchange_pairs
 * requires sensor and selector echoed in bytes 0 and 1 plus a usable length. for_each_entry walks
 * lists of big-endian 16-bit entries up to a zero entry. Calibration corrections use two sign
 * conventions, bit 12 when sent and bit 15 when reported. onFeatureReport decodes events 0 and 1
 * and passes them to listeners through Producer::produce.
 */
#include "devio/Source/Features/Feature2202ExtendedAdjustableDPI.h"

#include <utility>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2202ExtendedAdjustableDPI, regHIDPP200x2202,
                   IFeature2202ExtendedAdjustableDPI, 0x2202, Feature2202ExtendedAdjustableDPI,
                   FeatureProtocol::Hpp20)

namespace feature2202_detail {

constexpr const char* kTag = "Feature2202ExtendedAdjustableDPI";
constexpr unsigned kDebug = 3;

constexpr int kGetSensorCount = 0;
constexpr int kGetSensorCapabilities = 1;
constexpr int kGetSensorDpiRanges = 2;
constexpr int kGetSensorDpiList = 3;
constexpr int kGetSensorLodList = 4;
constexpr int kGetSensorDpiParameters = 5;
constexpr int kSetSensorDpiParameters = 6;
constexpr int kShowSensorDpiStatus = 7;
constexpr int kGetDpiCalibrationInfo = 8;
constexpr int kStartDpiCalibration = 9;
constexpr int kSetDpiCalibration = 10;

// The set, show and start replies need no size beyond the echo check.
constexpr std::size_t kNoMinimum = 0;
constexpr std::size_t kCapabilitiesMinimum = 3;
// Echoed sensor, four 16-bit values and one byte: 1 + 8 + 1.
constexpr std::size_t kDpiParametersMinimum = 10;
// Echoed sensor, info byte, three 16-bit values and three bytes: 1 + 1 + 6 + 3.
constexpr std::size_t kCalibrationInfoMinimum = 11;
// Both events read bytes 0-5; pairs_long_enough reuses it as the size from which odd lengths pass.
constexpr std::size_t kEventMinimum = 6;
// Range and list replies echo sensor and selector in bytes 0 and 1, so entries start at byte 2.
constexpr std::size_t kFirstPair = 2;
constexpr Byte kStepMarker = 0xE0;
// A level above 3 fails GetSensorLodList.
constexpr unsigned int kHighestLod = 3;

constexpr int kDpiParametersEvent = 0;
constexpr int kCalibrationCompletedEvent = 1;

// The device sends a negative correction as its magnitude with this bit; it reports one with bit 15.
constexpr unsigned int kSentNegativeBit = 0x1000;
// The magnitudes the bits below the sign hold; a larger one would go out as another correction.
constexpr int kLargestSentCorrection = 0x0FFF;
// Example: a reported 0x8005 decodes to -5 and 0x0005 to 5.
constexpr unsigned int kReportedNegativeBit = 0x8000;
constexpr unsigned int kMagnitudeMask = 0x7FFF;
// Both corrections reported as zero.
constexpr unsigned int kNoCorrection = 0x8000;

using Events = Producer<IIFeature2202ExtendedAdjustableDPI::Event>;

// The range and list replies: a lone byte, or two and a lone byte, is cut short.
bool pairs_long_enough(const std::vector<Byte>& payload) {
    // Sizes 0, 1, 3 and 5 fail; 2, 4 and 6 and up pass, including odd sizes like 7, whose last
    // byte for_each_entry skips.
    const std::size_t size = payload.size();
    if (size < kFirstPair || (size < kEventMinimum && size % 2 == 1)) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    return true;
}

// Calls `entry` with each big-endian entry from byte 2 while a whole pair remains, up to a zero one.
template <typename Entry>
void for_each_entry(const std::vector<Byte>& payload, Entry entry) {
    // Example: 01 00 0064 E00A 0000 0320 calls entry with 0x0064 and 0xE00A, then stops at the
    // zero pair, so 0x0320 is never seen.
    for (std::size_t at = kFirstPair; at + 1 < payload.size(); at += 2) {
        const std::uint16_t value = wire::be16(payload, at);
        if (value == 0) {
            return;
        }
        entry(value);
    }
}

// Example: -5 has magnitude 5 and goes out as 0x1005, while 5 goes out as 0x0005;
// SetDpiCalibration keeps the magnitude at most 0x0FFF, so it stays below the sign bit.
std::uint16_t encode_correction(std::int16_t correction) {
    if (correction >= 0) {
        return static_cast<std::uint16_t>(correction);
    }
    const unsigned int magnitude = static_cast<unsigned int>(-static_cast<int>(correction));
    return static_cast<std::uint16_t>(magnitude | kSentNegativeBit);
}

std::int16_t decode_correction(std::uint16_t wire_value) {
    const int magnitude = static_cast<int>(wire_value & kMagnitudeMask);
    // 0x8000 decodes to 0, since its magnitude is 0.
    return static_cast<std::int16_t>((wire_value & kReportedNegativeBit) != 0 ? -magnitude : magnitude);
}

IIFeature2202ExtendedAdjustableDPI::CalibrationCompletedInfo decode_calibration(const std::vector<Byte>& payload) {
    IIFeature2202ExtendedAdjustableDPI::CalibrationCompletedInfo info;
    // Bytes 0 and 1 are sensor and info, and the corrections sit at bytes 2-3 and 4-5, so the
    // caller must supply six bytes.
    info.sensor = payload[0];
    info.info = payload[1];
    const std::uint16_t first = wire::be16(payload, 2);
    // Only the first correction is compared; on a match neither correction is decoded and both
    // keep the values CalibrationCompletedInfo starts with.
    if (first == kNoCorrection) {
        info.flag = true;
        return info;
    }
    info.firstCorrection = decode_correction(first);
    info.secondCorrection = decode_correction(wire::be16(payload, 4));
    return info;
}

} // namespace feature2202_detail

Feature2202ExtendedAdjustableDPI::Feature2202ExtendedAdjustableDPI(int id, Byte index, std::weak_ptr<IDevice> device,
                                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// params must not be empty, since params[0] is the sensor whose echo in reply byte 0 is checked;
// the size check runs before the echo check.
bool Feature2202ExtendedAdjustableDPI::exchange_echoed(int function, const std::vector<Byte>& params,
                                                       std::size_t minimum, Cached cached,
                                                       std::vector<Byte>& payload) {
    return sendFeatureCommand(function, params, payload, cached) && wire::has_minimum(payload, minimum) &&
           wire::echo_matches(payload, 0, params[0]);
}

bool Feature2202ExtendedAdjustableDPI::exchange_pairs(int function, uint8_t sensor, uint8_t selector,
                                                      std::vector<Byte>& payload) {
    // Always sent with Cached::Yes; both sensor and selector must come back in bytes 0 and 1.
    return sendFeatureCommand(function, {sensor, selector}, payload, Cached::Yes) &&
           feature2202_detail::pairs_long_enough(payload) && wire::echo_matches(payload, 0, sensor) &&
           wire::echo_matches(payload, 1, selector);
}

bool Feature2202ExtendedAdjustableDPI::GetSensorCount(uint8_t& count) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::GetSensorCount");
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2202_detail::kGetSensorCount, {}, payload, Cached::Yes) ||
        !wire::has_minimum(payload, 1)) {
        return false;
    }
    // Byte 0 of the reply is the sensor count.
    count = payload[0];
    return true;
}

bool Feature2202ExtendedAdjustableDPI::GetSensorCapabilities(uint8_t sensor, SensorCapabilities* caps) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::GetSensorCapabilities");
    std::vector<Byte> payload;
    if (!exchange_echoed(feature2202_detail::kGetSensorCapabilities, {sensor},
                         feature2202_detail::kCapabilitiesMinimum, Cached::Yes, payload)) {
        return false;
    }
    // A null caps still validates the reply and returns true.
    if (caps) {
        caps->lodCount = payload[1];
        caps->flag0 = wire::bit(payload[2], 0);
        caps->flag1 = wire::bit(payload[2], 1);
        caps->flag2 = wire::bit(payload[2], 2);
        caps->flag3 = wire::bit(payload[2], 3);
    }
    return true;
}

bool Feature2202ExtendedAdjustableDPI::GetSensorDpiRanges(uint8_t sensor, uint8_t selector, SensorDpiRanges* ranges) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::GetSensorDpiRanges");
    std::vector<Byte> payload;
    if (!exchange_pairs(feature2202_detail::kGetSensorDpiRanges, sensor, selector, payload)) {
        return false;
    }
    if (ranges) {
        // An entry with high byte 0xE0 carries a step in its low byte: 0xE032 adds step 50, 0x0C80
        // adds value 3200; both vectors are appended to, not cleared.
        feature2202_detail::for_each_entry(payload, [ranges](std::uint16_t entry) {
            if (entry >> 8 == feature2202_detail::kStepMarker) {
                ranges->dpiRangeSteps.push_back(entry & 0xFF);
            } else {
                ranges->dpiRangeValues.push_back(entry);
            }
        });
    }
    return true;
}

bool Feature2202ExtendedAdjustableDPI::GetSensorDpiList(uint8_t sensor, uint8_t selector,
                                                        std::vector<uint16_t>& list) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::GetSensorDpiList");
    std::vector<Byte> payload;
    if (!exchange_pairs(feature2202_detail::kGetSensorDpiList, sensor, selector, payload)) {
        return false;
    }
    // Appends every entry before the first zero to list without clearing it.
    feature2202_detail::for_each_entry(payload, [&list](std::uint16_t entry) { list.push_back(entry); });
    return true;
}

bool Feature2202ExtendedAdjustableDPI::GetSensorLodList(uint8_t sensor, std::vector<uint8_t>& list) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::Fn_GetSensorLodList");
    std::vector<Byte> payload;
    // The level reply is fetched before the capabilities request that says how many levels it
    // holds.
    if (!sendFeatureCommand(feature2202_detail::kGetSensorLodList, {sensor}, payload, Cached::Yes)) {
        return false;
    }
    // How many levels the reply holds comes from the capabilities; without them, none are read.
    SensorCapabilities caps;
    // Example: lodCount 2 and reply s 01 03 append 1 and 3; if the capabilities fail the count is
    // 0, and the call succeeds with nothing appended.
    const std::size_t count = GetSensorCapabilities(sensor, &caps) ? caps.lodCount : 0;
    if (!wire::has_minimum(payload, 1 + count) || !wire::echo_matches(payload, 0, sensor)) {
        return false;
    }
    for (std::size_t k = 1; k <= count; ++k) {
        // A level above 3 fails the call, but levels appended before it stay in list.
        if (payload[k] > feature2202_detail::kHighestLod) {
            return false;
        }
        list.push_back(payload[k]);
    }
    return true;
}

bool Feature2202ExtendedAdjustableDPI::GetSensorDpiParameters(uint8_t sensor, SensorDpiParameters* params) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::getSensorDpiParameters");
    std::vector<Byte> payload;
    if (!exchange_echoed(feature2202_detail::kGetSensorDpiParameters, {sensor},
                         feature2202_detail::kDpiParametersMinimum, Cached::No, payload)) {
        return false;
    }
    if (params) {
        params->sensor = sensor;
        // Bytes 1-8 are four big-endian values and byte 9 is extra.
        params->value1 = wire::be16(payload, 1);
        params->value2 = wire::be16(payload, 3);
        params->value3 = wire::be16(payload, 5);
        params->value4 = wire::be16(payload, 7);
        params->extra = payload[9];
    }
    return true;
}

bool Feature2202ExtendedAdjustableDPI::SetSensorDpiParameters(const DpiParameters params) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::setSensorDpiParameters");
    // Six-byte request: sensor, first and second big-endian, then extra, the same layout event 0
    // reports.
    std::vector<Byte> request{params.sensor};
    wire::append_be16(request, params.first);
    wire::append_be16(request, params.second);
    request.push_back(params.extra);
    std::vector<Byte> payload;
    return exchange_echoed(feature2202_detail::kSetSensorDpiParameters, request,
                           feature2202_detail::kNoMinimum, Cached::No, payload);
}

bool Feature2202ExtendedAdjustableDPI::ShowSensorDpiStatus(const SensorDpiStatus status) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::Fn_ShowSensorDpiStatus");
    std::vector<Byte> payload;
    // Four bytes sent as given; the reply needs only the echoed sensor.
    return exchange_echoed(feature2202_detail::kShowSensorDpiStatus,
                           {status.sensor, status.status1, status.status2, status.status3},
                           feature2202_detail::kNoMinimum, Cached::No, payload);
}

bool Feature2202ExtendedAdjustableDPI::GetDpiCalibrationInfo(uint8_t sensor, DpiCalibrationInfo* info) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::getDpiCalibrationInfo");
    std::vector<Byte> payload;
    if (!exchange_echoed(feature2202_detail::kGetDpiCalibrationInfo, {sensor},
                         feature2202_detail::kCalibrationInfoMinimum, Cached::No, payload)) {
        return false;
    }
    if (info) {
        info->sensor = sensor;
        // Byte 1 is info, bytes 2-7 three big-endian values, bytes 8-10 single bytes.
        info->info = payload[1];
        info->value1 = wire::be16(payload, 2);
        info->value2 = wire::be16(payload, 4);
        info->value3 = wire::be16(payload, 6);
        info->byte1 = payload[8];
        info->byte2 = payload[9];
        info->byte3 = payload[10];
    }
    return true;
}

bool Feature2202ExtendedAdjustableDPI::StartDpiCalibration(const StartDpiCalibrationInfo info) {
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::startDpiCalibration");
    // Eight-byte request: sensor, info, big-endian value, then four bytes.
    std::vector<Byte> request{info.sensor, info.info};
    wire::append_be16(request, info.value);
    wire::append(request, {info.byte1, info.byte2, info.byte3, info.byte4});
    std::vector<Byte> payload;
    return exchange_echoed(feature2202_detail::kStartDpiCalibration, request, feature2202_detail::kNoMinimum,
                           Cached::No, payload);
}

bool Feature2202ExtendedAdjustableDPI::SetDpiCalibration(const uint8_t sensor, const uint8_t second,
                                                         const int16_t correction) {
    // The range is -4095 to 4095, so 4096 or -4096 is refused before anything is sent; 4095 goes
    // out as 0x0FFF and -4095 as 0x1FFF.
    if (correction < -feature2202_detail::kLargestSentCorrection ||
        correction > feature2202_detail::kLargestSentCorrection) {
        ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
        return false;
    }
    DEVIO_TRACE(feature2202_detail::kTag, feature2202_detail::kDebug,
                "Feature2202ExtendedAdjustableDPI::setDpiCalibration");
    std::vector<Byte> request{sensor, second};
    wire::append_be16(request, feature2202_detail::encode_correction(correction));
    std::vector<Byte> payload;
    return exchange_echoed(feature2202_detail::kSetDpiCalibration, request, feature2202_detail::kNoMinimum,
                           Cached::No, payload);
}

void Feature2202ExtendedAdjustableDPI::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // Both events need six bytes; a shorter report, or any other event number, is dropped without
    // a trace.
    if (payload.size() < feature2202_detail::kEventMinimum) {
        return;
    }
    if (event == feature2202_detail::kDpiParametersEvent) {
        DpiParameters parameters;
        // Event 0 has the sensor in byte 0, big-endian first and second in bytes 1-4 and extra in
        // byte 5.
        parameters.sensor = payload[0];
        parameters.first = wire::be16(payload, 1);
        parameters.second = wire::be16(payload, 3);
        parameters.extra = payload[5];
        feature2202_detail::Events::produce(
            [parameters](Event* target) { target->sensorDpiParametersEvent(parameters); },
            "Feature2202ExtendedAdjustableDPI::Event::sensorDpiParametersEvent");
    } else if (event == feature2202_detail::kCalibrationCompletedEvent) {
        // decode_calibration may read bytes 0-5 because the size was checked above.
        const CalibrationCompletedInfo info = feature2202_detail::decode_calibration(payload);
        feature2202_detail::Events::produce(
            [info](Event* target) { target->calibrationCompletedEvent(info); },
            "Feature2202ExtendedAdjustableDPI::Event::calibrationCompletedEvent");
    }
}

} // namespace devio
