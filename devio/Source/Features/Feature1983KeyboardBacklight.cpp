/*
 * Implements feature 0x1983 with four functions: capabilities, get configuration, set
 * configuration and information. The configuration is a big-endian 16-bit value in bytes 0 and 1,
 * followed by a byte of four option bits. SetBacklightConfig writes that layout and
 * GetBacklightConfig reads it. Information notifications are screened by backlight::is_info_event
 * and then passed to subscribers.
 */
#include "devio/Source/Features/Feature1983KeyboardBacklight.h"

#include "devio/Source/Features/BacklightWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1983, regHIDPP200x1983, IFeature1983KeyboardBacklight, 0x1983,
                   Feature1983KeyboardBacklight, FeatureProtocol::Hpp20)

namespace feature1983_detail {

constexpr const char* kTag = "Feature1983KeyboardBacklight";

constexpr int kGetCapabilities = 0;
constexpr int kGetConfig = 1;
constexpr int kSetConfig = 2;
constexpr int kGetInfo = 3;
constexpr std::size_t kConfigMinimum = 3;
constexpr std::size_t kInfoMinimum = 3;

} // namespace feature1983_detail

bool Feature1983KeyboardBacklight::GetBacklightCapabilities(bool* capability0, bool* capability1,
                                                            bool* capability2, bool* capability3) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1983_detail::kGetCapabilities, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, 1)) {
        return false;
    }
    // Capability i is bit i of reply byte 0, for i from 0 to 3. The higher bits are not read.
    bool* const outs[] = {capability0, capability1, capability2, capability3};
    for (unsigned i = 0; i < std::size(outs); ++i) {
        write_out(outs[i], backlight::bit(reply[0], i));
    }
    return true;
}

bool Feature1983KeyboardBacklight::GetBacklightConfig(short* value, bool* option0, bool* option1, bool* option2,
                                                      bool* option3) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1983_detail::kGetConfig, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1983_detail::kConfigMinimum)) {
        return false;
    }
    // The value comes from bytes 0 and 1, and the options from bits 0 to 3 of byte 2. This is why
    // at least three bytes are required.
    write_out(value, static_cast<short>(wire::be16_signed(reply, 0)));
    bool* const outs[] = {option0, option1, option2, option3};
    for (unsigned i = 0; i < std::size(outs); ++i) {
        write_out(outs[i], backlight::bit(reply[2], i));
    }
    return true;
}

bool Feature1983KeyboardBacklight::SetBacklightConfig(short value, bool option0, bool option1, bool option2,
                                                      bool option3) {
    std::vector<Byte> params;
    // A negative value goes out in two's complement form. For example, -2 becomes 0xFFFE, sent as
    // bytes 0xFF then 0xFE.
    wire::append_be16(params, static_cast<std::uint16_t>(value));
    // The options byte follows the value, at byte 2, where GetBacklightConfig reads it.
    params.push_back(backlight::packed(option0, option1, option2, option3));
    std::vector<Byte> reply;
    return sendFeatureCommand(feature1983_detail::kSetConfig, params, reply, Cached::No);
}

bool Feature1983KeyboardBacklight::GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1983_detail::kGetInfo, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1983_detail::kInfoMinimum)) {
        return false;
    }
    write_out(value0, reply[0]);
    write_out(value1, reply[1]);
    write_out(status, static_cast<BacklightStatus>(reply[2]));
    return true;
}

void Feature1983KeyboardBacklight::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // After this test passes, payload[0] to payload[2] are read without a bounds check.
    if (!backlight::is_info_event(event, payload, feature1983_detail::kTag, __PRETTY_FUNCTION__)) {
        return;
    }
    const Byte value0 = payload[0];
    const Byte value1 = payload[1];
    const auto status = static_cast<BacklightStatus>(payload[2]);
    Producer<Report>::produce([=](Report* subscriber) { subscriber->onBacklightEventChange(value0, value1, status); },
                              "Feature1983KeyboardBacklight::Report::onBacklightEventChange");
}

} // namespace devio
