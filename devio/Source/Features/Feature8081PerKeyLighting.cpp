/*
 * Builds the parameter bytes for each 0x8081 writer and sends them one of three ways: write checks
 * the reply with a test made for that writer, write_async sends without a test, and command_frame
 * only builds the frame. Each *_params helper lays out one long report's 16 parameter bytes, or
 * yields nullopt when the entries don't fit; all three paths turn that nullopt into
 * Hpp20InvalidArgument. The *_accepted tests check the reply's length and that it echoes the zone
 * the request began with, while FrameEnd takes any reply. GetInfo copies the whole 16-byte answer
 * into the caller's record.
 */
#include "devio/Source/Features/Feature8081PerKeyLighting.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

// Binds feature number 0x8081 and the HID++ 2.0 protocol to this class, its interface and its
// forced-inclusion class.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8081, regHIDPP200x8081, IFeature8081PerKeyLighting, 0x8081,
                   Feature8081PerKeyLighting, FeatureProtocol::Hpp20)

namespace feature8081_detail {

using Lighting = IFeature8081PerKeyLighting;

// Function numbers sent in the request: 0 reads the info record, and each writer has its own
// number.
constexpr int kGetInfo = 0;
constexpr int kIndividual = 1;
constexpr int kConsecutive = 2;
constexpr int kDelta5 = 3;
constexpr int kDelta4 = 4;
constexpr int kRange = 5;
constexpr int kSingleValue = 6;
constexpr int kFrameEnd = 7;

// What one long report carries.
constexpr std::size_t kParamBytes = 16;
constexpr std::size_t kIndividualBytes = 4;
constexpr std::size_t kColorBytes = 3;
constexpr std::size_t kRangeBytes = 5;
constexpr std::size_t kSingleValueHeader = 3;
// Each limit follows from the 16 bytes: four 4-byte records (16); a start-zone byte plus five
// 3-byte colours (1+15); three 5-byte ranges (15 plus one pad byte); three colour bytes plus
// thirteen zone ids (3+13).
constexpr std::size_t kMaxIndividual = kParamBytes / kIndividualBytes;                // 4
constexpr std::size_t kMaxColors = (kParamBytes - 1) / kColorBytes;                   // 5
constexpr std::size_t kMaxRanges = kParamBytes / kRangeBytes;                         // 3
constexpr std::size_t kMaxZoneIds = kParamBytes - kSingleValueHeader;                 // 13
// GetInfo sends only the first two bytes of the caller's record.
constexpr std::size_t kInfoRequestBytes = 2;

// A record naming this zone is passed over by the reply tests.
constexpr Byte kAnyZone = 0xFF;

using Params = std::optional<std::vector<Byte>>;

// Pads the parameters to 16 bytes with zeros. Every caller checks its entry limit first, so resize
// never cuts anything off here.
std::vector<Byte> filled(std::vector<Byte> params) {
    params.resize(kParamBytes, Byte{0});
    return params;
}

Params individual_params(const std::vector<Lighting::RgbIndividualZones>& zones) {
    // Five zones would need 20 bytes, so the call is refused rather than split over two reports.
    if (zones.size() > kMaxIndividual) {
        return std::nullopt;
    }
    std::vector<Byte> params;
    for (const auto& zone : zones) {
        // Each record is zone, red, green, blue. For example, two zones give 8 bytes, followed by
        // 8 zero pad bytes.
        params.insert(params.end(), {zone.zone, zone.red, zone.green, zone.blue});
    }
    return filled(std::move(params));
}

// The plain and the 4-bit compressed consecutive forms share one layout.
Params consecutive_params(const Lighting::ConsecutiveRgbZones& zones) {
    if (zones.colors.size() > kMaxColors) {
        return std::nullopt;
    }
    // The start zone comes first, then one colour for each zone counting up from it.
    std::vector<Byte> params{zones.startZone};
    for (const auto& color : zones.colors) {
        params.insert(params.end(), {color.red, color.green, color.blue});
    }
    return filled(std::move(params));
}

Params delta5_params(const Lighting::ConsecutiveRgbZonesDeltaCompression_5bit& zones) {
    // Never refused and never padded: the start zone plus the fixed 15 packed bytes make exactly
    // 16.
    std::vector<Byte> params{zones.startZone};
    params.insert(params.end(), zones.data.begin(), zones.data.end());
    return params;
}

Params range_params(const Lighting::RangeRgbZones& ranges) {
    if (ranges.ranges.size() > kMaxRanges) {
        return std::nullopt;
    }
    std::vector<Byte> params;
    for (const auto& range : ranges.ranges) {
        // Each range is five bytes: first zone, last zone, then the colour. Three ranges fill 15
        // bytes, and the 16th is padding.
        params.insert(params.end(), {range.firstZone, range.lastZone, range.red, range.green, range.blue});
    }
    return filled(std::move(params));
}

Params single_value_params(const Lighting::RgbZonesSingleValue& zones) {
    if (zones.zones.size() > kMaxZoneIds) {
        return std::nullopt;
    }
    // The shared colour comes first, then the zone ids that take it.
    std::vector<Byte> params{zones.red, zones.green, zones.blue};
    params.insert(params.end(), zones.zones.begin(), zones.zones.end());
    return filled(std::move(params));
}

Params frame_end_params(Lighting::PersistenceOptions options, unsigned int value1, unsigned int value2) {
    // Five bytes with no padding: the options' low 8 bits, then value1 and value2 as two 16-bit
    // fields. This helper never yields nullopt, so FrameEnd is never refused for size.
    std::vector<Byte> params{static_cast<Byte>(options)};
    wire::append_be16(params, value1);
    wire::append_be16(params, value2);
    return params;
}

// A reply that names another zone than the request is not this request's answer.
bool names_zone(const std::vector<Byte>& reply, std::size_t at, Byte zone) {
    // `at` is the reply byte that should echo the zone; UnexpectedResponse is the error passed for
    // a mismatch.
    return wire::echo_matches(reply, at, zone, ErrorCode::UnexpectedResponse);
}

bool individual_accepted(const std::vector<Byte>& reply, const std::vector<Lighting::RgbIndividualZones>& zones) {
    // The reply must be 4 bytes long for each record sent. After that only the first zone is
    // compared, at byte 0, and an empty list or a first zone of kAnyZone skips the comparison.
    if (!skeleton::meets(reply, {kIndividualBytes * zones.size()})) {
        return false;
    }
    return zones.empty() || zones.front().zone == kAnyZone || names_zone(reply, 0, zones.front().zone);
}

// The consecutive forms report a short reply as another zone's answer.
bool consecutive_accepted(const std::vector<Byte>& reply, Byte start_zone) {
    // Unlike the other tests, this one wants the full 16 bytes and has no kAnyZone exemption, so
    // even a start zone of 0xFF must be echoed.
    return skeleton::meets(reply, {kParamBytes, ErrorCode::UnexpectedResponse}) &&
           names_zone(reply, 0, start_zone);
}

bool range_accepted(const std::vector<Byte>& reply, const std::vector<Lighting::RgbZoneRange>& ranges) {
    // The reply must be 5 bytes long for each range, e.g. 15 bytes for three ranges.
    if (!skeleton::meets(reply, {kRangeBytes * ranges.size()})) {
        return false;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // A first zone of kAnyZone ends the test with acceptance, so the ranges after it are never
        // checked.
        if (ranges[i].firstZone == kAnyZone) {
            return true;
        }
        if (!names_zone(reply, i, ranges[i].firstZone)) {
            return false;
        }
    }
    return true;
}

bool single_value_accepted(const std::vector<Byte>& reply, const std::vector<Byte>& zones) {
    // The first zone id sits after the three colour bytes, at reply byte 3. An empty list needs
    // only the 3-byte header.
    if (!skeleton::meets(reply, {kSingleValueHeader + zones.size()})) {
        return false;
    }
    return zones.empty() || names_zone(reply, kSingleValueHeader, zones.front());
}

// FrameEnd accepts whatever reply the query passes on.
bool any_reply(const std::vector<Byte>& /*reply*/) {
    return true;
}

} // namespace feature8081_detail

Feature8081PerKeyLighting::Feature8081PerKeyLighting(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8081PerKeyLighting::write(int function, const feature8081_detail::Params& params,
                                      ReplyTest accepts) {
    // A nullopt from a params helper means too many entries; nothing is sent.
    if (!params) {
        return skeleton::refuse(ErrorCode::Hpp20InvalidArgument);
    }
    // No minimum length is given here because each reply test checks the length itself.
    return skeleton::query(*this, function, *params, {}, accepts);
}

future<void> Feature8081PerKeyLighting::write_async(int function, const feature8081_detail::Params& params,
                                                    const char* job_name) {
    // The async path has no reply test: the future completes on any answer, and job_name labels
    // the decoding of that answer.
    if (!params) {
        return skeleton::failed(ErrorStatus(ErrorCode::Hpp20InvalidArgument));
    }
    return skeleton::send_async(*this, function, *params, job_name);
}

std::vector<Byte> Feature8081PerKeyLighting::command_frame(int function,
                                                           const feature8081_detail::Params& params) {
    std::vector<Byte> frame;
    if (!params) {
        // The refusal's result is dropped; the empty frame is the caller's only sign of it.
        skeleton::refuse(ErrorCode::Hpp20InvalidArgument);
        return frame;
    }
    // Only builds the frame for the caller to send; nothing goes to the device here.
    createFeatureCommand(function, *params, frame);
    return frame;
}

bool Feature8081PerKeyLighting::GetInfo(LightingInfo& info) {
    // The first two bytes of the caller's record form the request. A reply of at least 16 bytes
    // then overwrites all 16 bytes, the request bytes included.
    const std::vector<Byte> params(info.data.begin(),
                                   info.data.begin() + feature8081_detail::kInfoRequestBytes);
    return skeleton::query(*this, feature8081_detail::kGetInfo, params, {feature8081_detail::kParamBytes},
                           [&](const std::vector<Byte>& reply) {
                               std::copy_n(reply.begin(), feature8081_detail::kParamBytes, info.data.begin());
                           });
}

bool Feature8081PerKeyLighting::SetIndividualRgbZones(std::vector<RgbIndividualZones> zones) {
    return write(feature8081_detail::kIndividual, feature8081_detail::individual_params(zones),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::individual_accepted(reply, zones);
                 });
}

bool Feature8081PerKeyLighting::SetConsecutiveRgbZones(ConsecutiveRgbZones zones) {
    return write(feature8081_detail::kConsecutive, feature8081_detail::consecutive_params(zones),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::consecutive_accepted(reply, zones.startZone);
                 });
}

bool Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_5bit(
    ConsecutiveRgbZonesDeltaCompression_5bit zones) {
    // The 5-bit form takes its data already packed and shares the consecutive reply test.
    return write(feature8081_detail::kDelta5, feature8081_detail::delta5_params(zones),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::consecutive_accepted(reply, zones.startZone);
                 });
}

// The 4-bit form reuses the plain consecutive layout and its five-colour limit; only the function
// number differs.
bool Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_4bit(ConsecutiveRgbZones zones) {
    return write(feature8081_detail::kDelta4, feature8081_detail::consecutive_params(zones),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::consecutive_accepted(reply, zones.startZone);
                 });
}

bool Feature8081PerKeyLighting::SetRangeRgbZones(RangeRgbZones ranges) {
    return write(feature8081_detail::kRange, feature8081_detail::range_params(ranges),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::range_accepted(reply, ranges.ranges);
                 });
}

bool Feature8081PerKeyLighting::SetRgbZonesSingleValue(RgbZonesSingleValue zones) {
    return write(feature8081_detail::kSingleValue, feature8081_detail::single_value_params(zones),
                 [&](const std::vector<Byte>& reply) {
                     return feature8081_detail::single_value_accepted(reply, zones.zones);
                 });
}

bool Feature8081PerKeyLighting::FrameEnd(PersistenceOptions options, unsigned int value1, unsigned int value2) {
    return write(feature8081_detail::kFrameEnd, feature8081_detail::frame_end_params(options, value1, value2),
                 feature8081_detail::any_reply);
}

// The async writers build the same parameters as the synchronous ones, so the same limits and
// refusals apply, but no reply is tested.
future<void> Feature8081PerKeyLighting::SetIndividualRgbZones_Async(std::vector<RgbIndividualZones> zones) {
    return write_async(feature8081_detail::kIndividual, feature8081_detail::individual_params(zones),
                       "decoding Feature8081PerKeyLighting::SetIndividualRgbZones_Async response");
}

future<void> Feature8081PerKeyLighting::SetConsecutiveRgbZones_Async(ConsecutiveRgbZones zones) {
    return write_async(feature8081_detail::kConsecutive, feature8081_detail::consecutive_params(zones),
                       "decoding Feature8081PerKeyLighting::SetConsecutiveRgbZones_Async response");
}

future<void> Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_5bit_Async(
    ConsecutiveRgbZonesDeltaCompression_5bit zones) {
    return write_async(
        feature8081_detail::kDelta5, feature8081_detail::delta5_params(zones),
        "decoding Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_5bit_Async response");
}

future<void> Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_4bit_Async(ConsecutiveRgbZones zones) {
    return write_async(
        feature8081_detail::kDelta4, feature8081_detail::consecutive_params(zones),
        "decoding Feature8081PerKeyLighting::SetConsecutiveRgbZonesDeltaCompression_4bit_Async response");
}

future<void> Feature8081PerKeyLighting::SetRangeRgbZones_Async(RangeRgbZones ranges) {
    return write_async(feature8081_detail::kRange, feature8081_detail::range_params(ranges),
                       "decoding Feature8081PerKeyLighting::SetRangeRgbZones_Async response");
}

future<void> Feature8081PerKeyLighting::SetRgbZonesSingleValue_Async(RgbZonesSingleValue zones) {
    return write_async(feature8081_detail::kSingleValue, feature8081_detail::single_value_params(zones),
                       "decoding Feature8081PerKeyLighting::SetRgbZonesSingleValue_Async response");
}

future<void> Feature8081PerKeyLighting::FrameEnd_Async(PersistenceOptions options, unsigned int value1,
                                                       unsigned int value2) {
    return write_async(feature8081_detail::kFrameEnd,
                       feature8081_detail::frame_end_params(options, value1, value2),
                       "decoding Feature8081PerKeyLighting::FrameEnd_Async response");
}

// The command builders share the same layouts and limits; an oversized call yields an empty
// vector.
std::vector<Byte> Feature8081PerKeyLighting::IndividualRgbZones_Command(std::vector<RgbIndividualZones> zones) {
    return command_frame(feature8081_detail::kIndividual, feature8081_detail::individual_params(zones));
}

std::vector<Byte> Feature8081PerKeyLighting::ConsecutiveRgbZones_Command(ConsecutiveRgbZones zones) {
    return command_frame(feature8081_detail::kConsecutive, feature8081_detail::consecutive_params(zones));
}

std::vector<Byte> Feature8081PerKeyLighting::ConsecutiveRgbZonesDeltaCompression_5bit_Command(
    ConsecutiveRgbZonesDeltaCompression_5bit zones) {
    return command_frame(feature8081_detail::kDelta5, feature8081_detail::delta5_params(zones));
}

std::vector<Byte> Feature8081PerKeyLighting::ConsecutiveRgbZonesDeltaCompression_4bit_Command(
    ConsecutiveRgbZones zones) {
    return command_frame(feature8081_detail::kDelta4, feature8081_detail::consecutive_params(zones));
}

std::vector<Byte> Feature8081PerKeyLighting::RangeRgbZones_Command(RangeRgbZones ranges) {
    return command_frame(feature8081_detail::kRange, feature8081_detail::range_params(ranges));
}

std::vector<Byte> Feature8081PerKeyLighting::RgbZonesSingleValue_Command(RgbZonesSingleValue zones) {
    return command_frame(feature8081_detail::kSingleValue, feature8081_detail::single_value_params(zones));
}

std::vector<Byte> Feature8081PerKeyLighting::FrameEnd_Command(PersistenceOptions options, unsigned int value1,
                                                              unsigned int value2) {
    // This frame is always built, with its five unpadded parameter bytes.
    return command_frame(feature8081_detail::kFrameEnd,
                         feature8081_detail::frame_end_params(options, value1, value2));
}

} // namespace devio
