/*
 * Talks to the high-resolution wheel feature. Every request goes through ask, which sends a
 * function and requires a minimum reply length. WheelMode packs and unpacks the three-byte wheel
 * mode for requests, answers and other programs' settings alike. Device notifications arrive in
 * onFeatureReport, and answers to requests this object did not make arrive in
 * onUnexpectedResponse; both turn bytes into events on the three producers. Setting the mode first
 * marks the device configured, while Reset writes an all-zero mode without doing so.
 */
#include "devio/Source/Features/Feature2121HiResWheel.h"

#include <utility>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2121HiResWheel, regHIDPP200x2121, IFeature2121HiResWheel,
                   0x2121, Feature2121HiResWheel, FeatureProtocol::Hpp20)

namespace feature2121_detail {

constexpr const char* kTag = "Feature2121HiResWheel";
constexpr unsigned kInfo = 2;

constexpr int kGetWheelCapability = 0;
constexpr int kGetWheelMode = 1;
constexpr int kSetWheelMode = 2;
constexpr int kGetRatchetSwitchState = 3;
constexpr int kGetAnalyticsData = 4;

// These notification numbers are separate from the function numbers above: event 0 is wheel
// movement and event 1 is the ratchet switch.
constexpr int kWheelMovementEvent = 0;
constexpr int kRatchetSwitchEvent = 1;

constexpr std::size_t kCapabilityLeast = 2;
constexpr std::size_t kWheelModeSize = 3;
constexpr std::size_t kRatchetLeast = 1;
// Analytics replies need at least 16 bytes when this object asks for them, but other programs'
// analytics answers are reported only at exactly 16.
constexpr std::size_t kAnalyticsSize = 16;
constexpr std::size_t kWheelMovementLeast = 5;

using wire::bit;

// The wheel mode as its three bytes carry it, in requests and answers alike.
struct WheelMode {
    bool flag0 = false;
    bool flag1 = false;
    bool flag2 = false;
    unsigned int value1 = 0;
    unsigned int value2 = 0;
    bool flag3 = false;

    // Needs at least three bytes. flag3 comes from bit 3 although it is last in the struct, so
    // flags byte 0x0B gives flag0, flag1 and flag3 true and flag2 false.
    static WheelMode from(const std::vector<Byte>& bytes) {
        return {bit(bytes[0], 0), bit(bytes[0], 1), bit(bytes[0], 2), bytes[1], bytes[2], bit(bytes[0], 3)};
    }
    std::vector<Byte> bytes() const {
        // The inverse of from. Values above 255 keep only their low byte, so a value1 of 300 goes
        // out as 44.
        const auto flags = static_cast<Byte>((flag0 ? 0x01 : 0) | (flag1 ? 0x02 : 0) | (flag2 ? 0x04 : 0) |
                                             (flag3 ? 0x08 : 0));
        return {flags, static_cast<Byte>(value1 & 0xFF), static_cast<Byte>(value2 & 0xFF)};
    }
    void write(bool* out0, bool* out1, bool* out2, unsigned int* out_value1, unsigned int* out_value2,
               bool* out3) const {
        write_out(out0, flag0);
        write_out(out1, flag1);
        write_out(out2, flag2);
        write_out(out_value1, value1);
        write_out(out_value2, value2);
        write_out(out3, flag3);
    }
};

} // namespace feature2121_detail

Feature2121HiResWheel::Feature2121HiResWheel(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// Both a failed send and a reply shorter than least give false, and callers write no outputs then.
bool Feature2121HiResWheel::ask(int function, const std::vector<Byte>& params, Cached cached,
                                std::size_t least, std::vector<Byte>& reply) {
    if (!sendFeatureCommand(function, params, reply, cached)) {
        return false;
    }
    return wire::has_minimum(reply, least);
}

bool Feature2121HiResWheel::GetWheelCapability(unsigned int* multiplier, bool* cap0, bool* cap1, bool* cap2,
                                               bool* cap3, bool* cap4, unsigned int* value2,
                                               unsigned int* value3) {
    std::vector<Byte> reply;
    // The only read here that passes Cached::Yes; two bytes suffice, the multiplier and the
    // capability bits.
    if (!ask(feature2121_detail::kGetWheelCapability, {}, Cached::Yes, feature2121_detail::kCapabilityLeast,
             reply)) {
        return false;
    }
    // Bytes 2 and 3 may be past a short reply's end: they read 0.
    const Byte caps = wire::byte_at(reply, 1);
    write_out(multiplier, static_cast<unsigned int>(wire::byte_at(reply, 0)));
    // Bits 0 to 4 of byte 1 become cap0 to cap4, and bits 5 to 7 are ignored.
    write_out(cap0, feature2121_detail::bit(caps, 0));
    write_out(cap1, feature2121_detail::bit(caps, 1));
    write_out(cap2, feature2121_detail::bit(caps, 2));
    write_out(cap3, feature2121_detail::bit(caps, 3));
    write_out(cap4, feature2121_detail::bit(caps, 4));
    write_out(value2, static_cast<unsigned int>(wire::byte_at(reply, 2)));
    write_out(value3, static_cast<unsigned int>(wire::byte_at(reply, 3)));
    return true;
}

bool Feature2121HiResWheel::GetWheelMode(bool* flag0, bool* flag1, bool* flag2, unsigned int* value1,
                                         unsigned int* value2, bool* flag3) {
    std::vector<Byte> reply;
    if (!ask(feature2121_detail::kGetWheelMode, {}, Cached::No, feature2121_detail::kWheelModeSize, reply)) {
        return false;
    }
    feature2121_detail::WheelMode::from(reply).write(flag0, flag1, flag2, value1, value2, flag3);
    return true;
}

bool Feature2121HiResWheel::GetWheelMode(bool* flag0, bool* flag1, unsigned int* value1,
                                         unsigned int* value2) {
    // Makes the same three-byte read, with null outputs for flag2 and flag3.
    return GetWheelMode(flag0, flag1, nullptr, value1, value2, nullptr);
}

bool Feature2121HiResWheel::SetWheelMode(bool flag0, bool flag1, bool flag2, unsigned int value1,
                                         unsigned int value2, bool flag3, bool* out_flag0, bool* out_flag1,
                                         bool* out_flag2, unsigned int* out_value1, unsigned int* out_value2,
                                         bool* out_flag3) {
    // When marking the device configured fails, only a trace is left and no request is sent.
    if (!set_configured()) {
        DEVIO_TRACE(feature2121_detail::kTag, feature2121_detail::kInfo, "set_configured failed");
        return false;
    }
    const feature2121_detail::WheelMode mode{flag0, flag1, flag2, value1, value2, flag3};
    std::vector<Byte> reply;
    if (!ask(feature2121_detail::kSetWheelMode, mode.bytes(), Cached::No, feature2121_detail::kWheelModeSize,
             reply)) {
        return false;
    }
    // The outputs are decoded from the device's answer, not copied from the arguments.
    feature2121_detail::WheelMode::from(reply).write(out_flag0, out_flag1, out_flag2, out_value1, out_value2,
                                                     out_flag3);
    return true;
}

bool Feature2121HiResWheel::SetWheelMode(bool flag0, bool flag1, unsigned int value1, unsigned int value2,
                                         bool* out_flag0, bool* out_flag1, unsigned int* out_value1,
                                         unsigned int* out_value2) {
    // Sends flag2 and flag3 as false, so bits 2 and 3 of the flags byte are clear.
    return SetWheelMode(flag0, flag1, false, value1, value2, false, out_flag0, out_flag1, nullptr, out_value1,
                        out_value2, nullptr);
}

bool Feature2121HiResWheel::GetRatchetSwitchState(bool* state) {
    std::vector<Byte> reply;
    if (!ask(feature2121_detail::kGetRatchetSwitchState, {}, Cached::No, feature2121_detail::kRatchetLeast,
             reply)) {
        return false;
    }
    // Only bit 0 of the first byte is the state.
    write_out(state, feature2121_detail::bit(reply[0], 0));
    return true;
}

bool Feature2121HiResWheel::GetAnalyticsData(std::vector<Byte>* data) {
    std::vector<Byte> reply;
    if (!ask(feature2121_detail::kGetAnalyticsData, {}, Cached::No, feature2121_detail::kAnalyticsSize,
             reply)) {
        return false;
    }
    // The whole reply is written out, not just its first 16 bytes.
    write_out(data, reply);
    return true;
}

future<void> Feature2121HiResWheel::Reset() {
    DEVIO_TRACE(feature2121_detail::kTag, feature2121_detail::kInfo, "%s",
                ""); // the function text alone says what happens
    // Sends function 2 with all-zero mode bytes 0, 0, 0, and without calling set_configured,
    // unlike SetWheelMode.
    auto reply = send(feature2121_detail::kSetWheelMode, feature2121_detail::WheelMode{}.bytes(), Cached::No,
                      {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    // The continuation takes the answer and discards its bytes, so callers learn only that the
    // exchange is over.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      "ignoring set_wheel_mode response");
}

void Feature2121HiResWheel::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Payloads shorter than the event's minimum fall through both branches and are dropped without
    // a trace.
    if (function == feature2121_detail::kWheelMovementEvent &&
        payload.size() >= feature2121_detail::kWheelMovementLeast) {
        // Byte 0 packs the resolution flag in bit 4 and the period count in bits 0 to 3, and the
        // deltas are big-endian signed. For example, 0x13, 0xFF, 0xFE, 0x00, 0x02 gives high
        // resolution, 3 periods, vertical -2 and horizontal 2.
        const bool high_resolution = feature2121_detail::bit(payload[0], 4);
        const unsigned int periods = payload[0] & 0x0F;
        const int delta_v = wire::be16_signed(payload, 1);
        const int delta_h = wire::be16_signed(payload, 3);
        Producer<Report>::produce(
            [=](Report* target) { target->onWheelMovement(high_resolution, periods, delta_v, delta_h); },
            "Feature2121HiResWheel::Report::onWheelMovement");
    } else if (function == feature2121_detail::kRatchetSwitchEvent &&
               payload.size() >= feature2121_detail::kRatchetLeast) {
        const bool state = feature2121_detail::bit(payload[0], 0);
        Producer<RatchetSwitch>::produce([state](RatchetSwitch* target) { target->onRatchetSwitch(state); },
                                         "Feature2121HiResWheel::RatchetSwitch::onRatchetSwitch");
    }
}

void Feature2121HiResWheel::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& payload) {
    // A set-wheel-mode answer here is another program's setting; it is decoded like this object's
    // own answers and reported with that program's swid.
    if (function == feature2121_detail::kSetWheelMode &&
        payload.size() >= feature2121_detail::kWheelModeSize) {
        const feature2121_detail::WheelMode mode = feature2121_detail::WheelMode::from(payload);
        Producer<SettingChange>::produce(
            [swid, mode](SettingChange* target) {
                target->onSettingChange(swid, mode.flag0, mode.flag1, mode.flag2, mode.value1, mode.value2,
                                        mode.flag3);
            },
            "Feature2121HiResWheel::SettingChange::onSettingChange");
    } else if (function == feature2121_detail::kGetAnalyticsData &&
               payload.size() == feature2121_detail::kAnalyticsSize) {
        // The lambda captures the payload by value, so each listener gets its own copy of the 16
        // bytes.
        Producer<Report>::produce(
            [swid, payload](Report* target) { target->onGetAnalyticsData(swid, payload); },
            "Feature2121HiResWheel::Report::onGetAnalyticsData");
    }
}

} // namespace devio
