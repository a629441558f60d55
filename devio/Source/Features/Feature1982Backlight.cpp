/*
 * Implements feature 0x1982 with four functions: get configuration, set configuration, get
 * information and set effect. GetBacklightConfig unpacks the first four bytes of a reply that must
 * hold at least five. SetBacklightConfig sends three bytes: the configuration flag, the packed
 * options and the effect number. Notifications are screened by backlight::is_info_event and then
 * passed to subscribers as onBacklightInfoEvent.
 */
#include "devio/Source/Features/Feature1982Backlight.h"

#include "devio/Source/Features/BacklightWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1982, regHIDPP200x1982, IFeature1982Backlight, 0x1982,
                   Feature1982Backlight, FeatureProtocol::Hpp20)

namespace feature1982_detail {

constexpr const char* kTag = "Feature1982Backlight";

constexpr int kGetConfig = 0;
constexpr int kSetConfig = 1;
constexpr int kGetInfo = 2;
constexpr int kSetEffect = 3;
constexpr std::size_t kConfigMinimum = 5; // byte 4 is required, not read
constexpr std::size_t kInfoMinimum = 4;

} // namespace feature1982_detail

bool Feature1982Backlight::GetBacklightConfig(Configuration* config, SupportedOptions* supported,
                                              BacklightEffectList* effects) {
    using backlight::bit;
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1982_detail::kGetConfig, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1982_detail::kConfigMinimum)) {
        return false;
    }
    // config0 is bit 0 of byte 0, and option0 to option2 are bits 0 to 2 of byte 1. The supported
    // options on the next line are bits 0 to 2 of byte 2.
    write_out(config, Configuration{bit(reply[0], 0), bit(reply[1], 0), bit(reply[1], 1), bit(reply[1], 2)});
    write_out(supported, SupportedOptions{bit(reply[2], 0), bit(reply[2], 1), bit(reply[2], 2)});
    BacklightEffectList list{};
    // The list has seven entries, so entry i is bit i of byte 3 for i from 0 to 6, and bit 7 is
    // never read.
    for (unsigned i = 0; i < list.size(); ++i) {
        list[i] = bit(reply[3], i);
    }
    write_out(effects, list);
    return true;
}

bool Feature1982Backlight::SetBacklightConfig(const Configuration& config, BacklightEffect effect) {
    // The order is config0, then the three options in one byte, then the effect number.
    const std::vector<Byte> params{backlight::packed(config.config0),
                                   backlight::packed(config.option0, config.option1, config.option2),
                                   static_cast<Byte>(effect)};
    std::vector<Byte> reply;
    return sendFeatureCommand(feature1982_detail::kSetConfig, params, reply, Cached::No);
}

bool Feature1982Backlight::GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status,
                                            BacklightEffect* effect) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1982_detail::kGetInfo, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1982_detail::kInfoMinimum)) {
        return false;
    }
    write_out(value0, reply[0]);
    write_out(value1, reply[1]);
    // The enums have no named values, so any status or effect byte passes through unchanged.
    write_out(status, static_cast<BacklightStatus>(reply[2]));
    write_out(effect, static_cast<BacklightEffect>(reply[3]));
    return true;
}

bool Feature1982Backlight::SetBacklightEffect(BacklightEffect effect) {
    std::vector<Byte> reply;
    return sendFeatureCommand(feature1982_detail::kSetEffect, {static_cast<Byte>(effect)}, reply, Cached::No);
}

void Feature1982Backlight::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // After this test passes, payload[0] to payload[2] are read without a bounds check.
    if (!backlight::is_info_event(event, payload, feature1982_detail::kTag, __PRETTY_FUNCTION__)) {
        return;
    }
    const Byte value0 = payload[0];
    const Byte value1 = payload[1];
    const auto status = static_cast<BacklightStatus>(payload[2]);
    // A three-byte payload has no effect byte: it reads 0.
    const auto effect = static_cast<BacklightEffect>(wire::byte_at(payload, 3));
    Producer<Report>::produce(
        [=](Report* subscriber) { subscriber->onBacklightInfoEvent(value0, value1, status, effect); },
        "Feature1982Backlight::Report::onBacklightInfoEvent");
}

} // namespace devio
