/*
 * Controls a light's on/off state, brightness and colour temperature through feature 0x1990.
 * Single values are read and written as big-endian 16-bit words. The Info and Levels operations
 * share private helpers, and each helper first checks that the function index is one of the two it
 * allows. Levels travel in 16-byte packets, in one of two forms. The range form sets bit 0 of byte
 * 0 and carries three words. The list form spreads up to seven words per packet, and a header
 * gives the count, the start position and the list's length. Notifications are decoded by event
 * number into Report callbacks.
 */
#include "devio/Source/Features/Feature1990IlluminationLight.h"

#include <algorithm>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1990, regHIDPP200x1990, IFeature1990IlluminationLight, 0x1990,
                   Feature1990IlluminationLight, FeatureProtocol::Hpp20)

namespace feature1990_detail {

using Levels = IIFeature1990IlluminationLight::ControlLevels;

constexpr const char* kTag = "Feature1990IlluminationLight";
constexpr unsigned kDebug = 3;

// An info reply needs bytes 0 to 7: the flags, three words and a count.
constexpr std::size_t kInfoSize = 8;
constexpr std::size_t kValueSize = 2;
// Two header bytes plus kValuesPerPacket two-byte values fill exactly 16 bytes.
constexpr std::size_t kPacketSize = 16;
constexpr std::size_t kValuesPerPacket = 7;
constexpr std::size_t kFirstValue = 2;
// When this bit of byte 0 is set, the packet carries a range, not a list.
constexpr Byte kRangeBit = 0x01;
// A packet with this byte 0 and nothing else asks the device to reset the levels.
constexpr Byte kResetForm = 0x02;
// The count sits in bits 5 to 7 of byte 0, so it runs from 0 to 7.
constexpr unsigned kCountShift = 5;   // byte 0: values in this packet
constexpr unsigned kPositionShift = 4; // byte 1 high nibble: first position; low nibble: list length
constexpr Byte kLowNibble = 0x0F;

constexpr std::size_t kEventMinimum = 2;
constexpr int kIlluminationEvent = 0;
constexpr int kBrightnessEvent = 1;
constexpr int kColorTemperatureEvent = 2;
constexpr int kEffectiveMaxEvent = 3;
constexpr int kClampedEvent = 4;

// A level-3 trace line of this class with the operation's signature as function text.
template <typename... Args>
void trace(const char* signature, const char* format, Args... args) {
    if (GetLoggingEnabled()) {
        if constexpr (sizeof...(Args) == 0) {
            xTrace2a(kTag, kDebug, signature, "%s", format);
        } else {
            xTrace2a(kTag, kDebug, signature, format, args...);
        }
    }
}

bool is_one_of(int function, int first, int second) {
    return function == first || function == second;
}

// The high byte goes first; for example, 0x1234 is written as 0x12 at `at` and 0x34 after it. Bits
// above 16 are lost.
void put_be16(std::vector<Byte>& packet, std::size_t at, unsigned int value) {
    packet[at] = static_cast<Byte>(value >> 8);
    packet[at + 1] = static_cast<Byte>(value);
}

} // namespace feature1990_detail

bool Feature1990IlluminationLight::GetIllumination(bool& on) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(GetIlluminationFunction, {}, reply, Cached::No)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::GetIllumination failed");
        return false;
    }
    if (!wire::has_minimum(reply, 1)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::GetIllumination response too short");
        return false;
    }
    // Any non-zero first byte counts as on.
    on = reply[0] != 0;
    return true;
}

bool Feature1990IlluminationLight::SetIllumination(bool on) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(SetIlluminationFunction, {static_cast<Byte>(on ? 1 : 0)}, reply, Cached::No)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::SetIllumination failed");
        return false;
    }
    return true;
}

bool Feature1990IlluminationLight::GetBrightnessInfo(ControlInfo& info) {
    return getControlInfo("GetBrightnessInfo", GetBrightnessInfoFunction, info);
}

bool Feature1990IlluminationLight::GetBrightness(std::uint16_t& value) {
    return readValue(GetBrightnessFunction, value, "GetBrightness", __PRETTY_FUNCTION__);
}

bool Feature1990IlluminationLight::SetBrightness(std::uint16_t value) {
    std::vector<Byte> params;
    // The value goes out as two big-endian bytes.
    wire::append_be16(params, value);
    std::vector<Byte> reply;
    return sendFeatureCommand(SetBrightnessFunction, params, reply, Cached::No);
}

bool Feature1990IlluminationLight::GetBrightnessLevels(ControlLevels& levels) {
    return getControlLevels("GetBrightnessLevels", GetBrightnessLevelsFunction, levels);
}

bool Feature1990IlluminationLight::SetBrightnessLevels(const ControlLevels& levels) {
    return setControlLevels("SetBrightnessLevels", SetBrightnessLevelsFunction, levels);
}

bool Feature1990IlluminationLight::ResetBrightnessLevels() {
    // Every byte except byte 0 is zero, and the range bit is clear.
    std::vector<Byte> packet(feature1990_detail::kPacketSize, 0);
    packet[0] = feature1990_detail::kResetForm;
    return sendLevelPacket(SetBrightnessLevelsFunction, packet);
}

bool Feature1990IlluminationLight::GetBrightnessEffectiveMax(std::uint16_t& value) {
    return readValue(GetBrightnessEffectiveMaxFunction, value, "GetBrightnessEffectiveMax", __PRETTY_FUNCTION__);
}

bool Feature1990IlluminationLight::GetColorTemperatureInfo(ControlInfo& info) {
    return getControlInfo("GetColorTemperatureInfo", GetColorTemperatureInfoFunction, info);
}

bool Feature1990IlluminationLight::GetColorTemperature(std::uint16_t& value) {
    return readValue(GetColorTemperatureFunction, value, "GetColorTemperature", __PRETTY_FUNCTION__);
}

bool Feature1990IlluminationLight::SetColorTemperature(std::uint16_t value) {
    std::vector<Byte> params;
    wire::append_be16(params, value);
    std::vector<Byte> reply;
    return sendFeatureCommand(SetColorTemperatureFunction, params, reply, Cached::No);
}

bool Feature1990IlluminationLight::GetColorTemperatureLevels(ControlLevels& levels) {
    return getControlLevels("GetColorTemperatureLevels", GetColorTemperatureLevelsFunction, levels);
}

bool Feature1990IlluminationLight::SetColorTemperatureLevels(const ControlLevels& levels) {
    return setControlLevels("SetColorTemperatureLevels", SetColorTemperatureLevelsFunction, levels);
}

bool Feature1990IlluminationLight::ResetColorTemperatureLevels() {
    std::vector<Byte> packet(feature1990_detail::kPacketSize, 0);
    packet[0] = feature1990_detail::kResetForm;
    return sendLevelPacket(SetColorTemperatureLevelsFunction, packet);
}

bool Feature1990IlluminationLight::readValue(FunctionIndex function, std::uint16_t& value, const char* name,
                                             const char* signature) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(function, {}, reply, Cached::No)) {
        feature1990_detail::trace(signature, "Feature1990IlluminationLight::%s failed", name);
        return false;
    }
    if (!wire::has_minimum(reply, feature1990_detail::kValueSize)) {
        feature1990_detail::trace(signature, "Feature1990IlluminationLight::%s response too short", name);
        return false;
    }
    // The value is taken big-endian from bytes 0 and 1; any bytes after them are ignored.
    value = wire::be16(reply, 0);
    return true;
}

bool Feature1990IlluminationLight::sendLevelPacket(FunctionIndex function, const std::vector<Byte>& packet) {
    std::vector<Byte> reply;
    return sendFeatureCommand(function, packet, reply, Cached::No);
}

bool Feature1990IlluminationLight::getControlInfo(const std::string& name, FunctionIndex function,
                                                  ControlInfo& info) {
    // Only the two Info function indices are accepted. Any other index fails before a command is
    // sent.
    if (!feature1990_detail::is_one_of(function, GetBrightnessInfoFunction,
                                       GetColorTemperatureInfoFunction)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::%s failed, invalid function", name.c_str());
        return false;
    }
    std::vector<Byte> reply;
    if (!sendFeatureCommand(function, {}, reply, Cached::No)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__, "Feature1990IlluminationLight::%s failed",
                                  name.c_str());
        return false;
    }
    if (!wire::has_minimum(reply, feature1990_detail::kInfoSize)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__, "Feature1990IlluminationLight::%s response too short",
                                  name.c_str());
        return false;
    }
    // The words start at odd offsets because byte 0 holds the flags. For example, reply bytes 1
    // and 2 of 0x01 0xF4 give word1 = 500.
    info.word1 = wire::be16(reply, 1);
    info.word2 = wire::be16(reply, 3);
    info.word3 = wire::be16(reply, 5);
    // Only the low nibble of byte 7 is the count, so it runs from 0 to 15.
    info.count = reply[7] & feature1990_detail::kLowNibble;
    // The four flags are bits 0 to 3 of byte 0; bits 4 to 7 are not read.
    info.flag0 = (reply[0] & 0x01) != 0;
    info.flag1 = (reply[0] & 0x02) != 0;
    info.flag2 = (reply[0] & 0x04) != 0;
    info.flag3 = (reply[0] & 0x08) != 0;
    return true;
}

bool Feature1990IlluminationLight::getControlLevels(const std::string& name, FunctionIndex function,
                                                    ControlLevels& levels) {
    if (!feature1990_detail::is_one_of(function, GetBrightnessLevelsFunction,
                                       GetColorTemperatureLevelsFunction)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::%s failed, invalid function", name.c_str());
        return false;
    }
    // The loop asks for packets from `position` on until the list has `length` values. For
    // example, a ten-value list takes two requests: one at position 0, which fills values 0 to 6,
    // and one at position 7, which fills values 7 to 9.
    std::size_t position = 0;
    std::size_t length = 0;
    bool list_seen = false;
    for (;;) {
        std::vector<Byte> reply;
        // The requested position travels in the high nibble of the single parameter byte; for
        // example, position 7 is sent as 0x70.
        if (!sendFeatureCommand(function, {static_cast<Byte>(position << feature1990_detail::kPositionShift)},
                                reply, Cached::No)) {
            feature1990_detail::trace(__PRETTY_FUNCTION__, "Feature1990IlluminationLight::%s failed",
                                      name.c_str());
            return false;
        }
        if (!wire::has_minimum(reply, feature1990_detail::kPacketSize)) {
            feature1990_detail::trace(__PRETTY_FUNCTION__,
                                      "Feature1990IlluminationLight::%s response too short", name.c_str());
            return false;
        }
        // A range reply ends the read at once, whatever position was asked for.
        if ((reply[0] & feature1990_detail::kRangeBit) != 0) {
            levels.levelType = ControlLevels::kRange;
            levels.range0 = wire::be16(reply, 2);
            levels.range1 = wire::be16(reply, 4);
            levels.range2 = wire::be16(reply, 6);
            return true;
        }
        // The first list packet sets the length; later ones cannot move it.
        if (!list_seen) {
            list_seen = true;
            length = reply[1] & feature1990_detail::kLowNibble;
            // A first packet with length 0 gives an empty list, and the check below then returns
            // true.
            levels.levels.resize(length, 0);
            levels.levelType = ControlLevels::kList;
        }
        const std::size_t count = reply[0] >> feature1990_detail::kCountShift;
        // Values are placed at the position the reply names, which may differ from the position
        // requested.
        const std::size_t first = reply[1] >> feature1990_detail::kPositionShift;
        // Values past the list's length have no place in it and are dropped.
        for (std::size_t k = 0; k < count && first + k < length; ++k) {
            levels.levels[first + k] = wire::be16(reply, feature1990_detail::kFirstValue + 2 * k);
        }
        if (count == 0 && position < length) {
            // Asking again for the same position would never end.
            ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
            return false;
        }
        // Progress follows the reply's count, not `first`. The next request starts where this
        // count leaves off.
        position += count;
        if (position >= length) {
            return true;
        }
    }
}

bool Feature1990IlluminationLight::setControlLevels(const std::string& name, FunctionIndex function,
                                                    const ControlLevels& levels) {
    // Only the two SetLevels function indices are accepted. Any other index fails before anything
    // is sent.
    if (!feature1990_detail::is_one_of(function, SetBrightnessLevelsFunction,
                                       SetColorTemperatureLevelsFunction)) {
        feature1990_detail::trace(__PRETTY_FUNCTION__,
                                  "Feature1990IlluminationLight::%s failed, invalid function", name.c_str());
        return false;
    }
    // One buffer for every packet: bytes past a packet's values keep what an earlier packet put there.
    std::vector<Byte> packet(feature1990_detail::kPacketSize, 0);
    if (levels.levelType == ControlLevels::kList) {
        const std::size_t total = levels.levels.size();
        if (total > ControlLevels::kMaxLevels) {
            // Sixteen values would go out with a count of 0.
            ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
            return false;
        }
        // An empty list sends no packet and returns true.
        for (std::size_t start = 0; start < total;) {
            // Ten values go out as two packets. The first has count 7: byte 0 is 0xE0, byte 1 is
            // 0x0A (start 0, length 10). The second has count 3: byte 0 is 0x60, byte 1 is 0x7A
            // (start 7, length 10).
            const std::size_t count = std::min(total - start, feature1990_detail::kValuesPerPacket);
            packet[0] = static_cast<Byte>(count << feature1990_detail::kCountShift);
            packet[1] = static_cast<Byte>((start << feature1990_detail::kPositionShift) +
                                          (total & feature1990_detail::kLowNibble));
            for (std::size_t k = 0; k < count; ++k) {
                feature1990_detail::put_be16(packet, feature1990_detail::kFirstValue + 2 * k,
                                             levels.levels[start + k]);
            }
            // If a later packet fails, the earlier packets have already been sent, and the call
            // returns false.
            if (!sendLevelPacket(function, packet)) {
                feature1990_detail::trace(__PRETTY_FUNCTION__, "Feature1990IlluminationLight::%s failed",
                                          name.c_str());
                return false;
            }
            start += count;
        }
        return true;
    }
    if (levels.levelType == ControlLevels::kRange) {
        // The range form is one packet: byte 0 is 0x01, the three words sit at bytes 2, 4 and 6,
        // and the rest is zero.
        packet[0] = feature1990_detail::kRangeBit;
        feature1990_detail::put_be16(packet, 2, levels.range0);
        feature1990_detail::put_be16(packet, 4, levels.range1);
        feature1990_detail::put_be16(packet, 6, levels.range2);
        if (!sendLevelPacket(function, packet)) {
            feature1990_detail::trace(__PRETTY_FUNCTION__,
                                      "Feature1990IlluminationLight::%s sendFeatureCommand failed",
                                      name.c_str());
            return false;
        }
        return true;
    }
    // Any levelType other than kList or kRange sends nothing and fails.
    feature1990_detail::trace(__PRETTY_FUNCTION__,
                              "Feature1990IlluminationLight::%s failed, unsupported levelType", name.c_str());
    return false;
}

void Feature1990IlluminationLight::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // Notifications shorter than two bytes are dropped for every event.
    if (payload.size() < feature1990_detail::kEventMinimum) {
        return;
    }
    // The first two bytes are decoded for every event, but only events 1, 2 and 3 use them as the
    // value.
    const std::uint16_t value = wire::be16(payload, 0);
    switch (event) {
    case feature1990_detail::kIlluminationEvent: {
        // Only 1 is on here, unlike the read, where any non-zero byte is.
        const bool on = payload[0] == 1;
        Producer<Report>::produce([on](Report* subscriber) { subscriber->onIlluminationChanged(on); },
                                  "IFeature1990IlluminationLight::Report::onIlluminationChanged");
        break;
    }
    case feature1990_detail::kBrightnessEvent:
        Producer<Report>::produce([value](Report* subscriber) { subscriber->onBrightnessChanged(value); },
                                  "IFeature1990IlluminationLight::Report::onBrightnessChanged");
        break;
    case feature1990_detail::kColorTemperatureEvent:
        Producer<Report>::produce([value](Report* subscriber) { subscriber->onColorTemperatureChanged(value); },
                                  "IFeature1990IlluminationLight::Report::onColorTemperatureChanged");
        break;
    case feature1990_detail::kEffectiveMaxEvent:
        Producer<Report>::produce(
            [value](Report* subscriber) { subscriber->onBrightnessEffectiveMaxChanged(value); },
            "IFeature1990IlluminationLight::Report::onBrightnessEffectiveMaxChanged");
        break;
    case feature1990_detail::kClampedEvent: {
        // The source is byte 0; the clamped value is the big-endian word at bytes 1 and 2.
        const auto source = static_cast<BrightnessClampedEventSource>(payload[0]);
        // A two-byte payload has no low value byte: it reads 0.
        const std::uint16_t clamped = wire::be16(payload, 1);
        Producer<Report>::produce(
            [source, clamped](Report* subscriber) { subscriber->onBrightnessClamped(source, clamped); },
            "IFeature1990IlluminationLight::Report::onBrightnessClamped");
        break;
    }
    // Notifications with any other event number are ignored.
    default:
        break;
    }
}

} // namespace devio
