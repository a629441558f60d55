/*
 * Builds and sends the requests of the force feedback feature: device info, reset, effect
 * download, state change and destruction, aperture and the two global gains. It also reports
 * expired effects to ForceNotification subscribers. Each typed download goes through
 * download_typed, which zero-fills a record of the kind's size, writes the six-byte header with
 * packEffectHeader and lets a RecordWriter append the kind's fields after it. It then sends the
 * record through downloadEffect, which writes the id from the reply back through effectId. Float
 * fields pass through fixed_point with the Scale of their field, so each value is clamped and
 * truncated before it reaches the wire.
 */
#include "devio/Source/Features/Feature8123ForceFeedback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8123, regHIDPP200x8123, IFeature8123ForceFeedback, 0x8123,
                   Feature8123ForceFeedback, FeatureProtocol::Hpp20)

namespace feature8123_detail {

constexpr int kGetInfo = 0;
constexpr int kResetAll = 1;
constexpr int kDownloadEffect = 2;
constexpr int kSetEffectState = 3;
constexpr int kDestroyEffect = 4;
constexpr int kGetAperture = 5;
constexpr int kSetAperture = 6;
constexpr int kGetGlobalGains = 7;
constexpr int kSetGlobalGains = 8;

// Minimum reply lengths: any reply at all, a full 16-byte payload, the two aperture bytes and the
// two 16-bit gains.
constexpr std::size_t kNotEmpty = 1;
constexpr std::size_t kFullPayload = 16;
constexpr std::size_t kApertureBytes = 2;
constexpr std::size_t kGainsBytes = 4;

// Whole record sizes, header included. Each kind's fields must fit after the six header bytes,
// since RecordWriter indexes the record directly. Constant fields take 8 bytes and ramp fields 10,
// which leaves two zero bytes at the end of their 16- and 18-byte records; periodic (16) and
// condition (12) fill theirs exactly.
constexpr std::size_t kConstantRecord = 16;
constexpr std::size_t kPeriodicRecord = 22;
constexpr std::size_t kConditionRecord = 18;
constexpr std::size_t kRampRecord = 18;
constexpr std::size_t kHeaderBytes = 6;

constexpr const char* kExpiredJob = "Feature8123ForceFeedback::ForceNotification::onExpiredForces";

// The device's fixed-point fields: the product in single precision, clamped in floating point to
// the field's range and then truncated toward zero, which gives the truncate-then-clamp result for
// every finite product and a defined one for the rest (NaN: 0, infinities saturate).
struct Scale {
    float factor;
    float lowest;
    float highest;
};
// Worked values: kS16 turns 0.5 into 16383 (16383.5 truncated) and -2.0 into -32768; kU16 turns
// 1.0 into 32767 and 2.0 into 65534; kU8 and kG16 turn 1.0 into 255 and 65535.
constexpr Scale kS16{32767.0f, -32768.0f, 32767.0f};
constexpr Scale kU16{32767.0f, 0.0f, 65535.0f};
constexpr Scale kU8{255.0f, 0.0f, 255.0f};
constexpr Scale kG16{65535.0f, 0.0f, 65535.0f};
// Divisor for reading gains back: a raw 65535 reads as 1.0, and 32768 reads as about 0.5.
constexpr float kGainUnit = 65535.0f;

int fixed_point(float value, const Scale& scale) {
    const float product = value * scale.factor;
    // NaN is tested first because std::clamp would return it unchanged, and converting NaN to int
    // is undefined.
    if (std::isnan(product)) {
        return 0;
    }
    // Clamping before the cast keeps the float in int range, so infinities saturate at the field's
    // bounds.
    return static_cast<int>(std::trunc(std::clamp(product, scale.lowest, scale.highest)));
}

// Writes a record's fields in order, from where the header ends.
class RecordWriter {
public:
    explicit RecordWriter(std::vector<Byte>& record) : m_record(record) {}

    // A negative result goes out in two's complement: -32768 converts to 0xFFFF8000, and be16
    // keeps its low bytes 0x80 0x00.
    RecordWriter& s16(float value) { return be16(static_cast<unsigned int>(fixed_point(value, kS16))); }
    RecordWriter& u16(float value) { return be16(static_cast<unsigned int>(fixed_point(value, kU16))); }
    RecordWriter& u8(float value) {
        m_record[m_at++] = static_cast<Byte>(fixed_point(value, kU8));
        return *this;
    }
    // A time or count: its low 16 bits, not clamped.
    RecordWriter& t16(unsigned int value) { return be16(value); }

private:
    RecordWriter& be16(unsigned int value) {
        // Big-endian: 1000 is written as 0x03 then 0xE8, and bits above 16 are dropped by the Byte
        // casts.
        m_record[m_at++] = static_cast<Byte>(value >> 8);
        m_record[m_at++] = static_cast<Byte>(value);
        return *this;
    }

    std::vector<Byte>& m_record;
    // Fields start right after the six header bytes that packEffectHeader writes.
    std::size_t m_at = kHeaderBytes;
};

// A typed download: the record of its kind, zero-filled, its header and fields written, then sent.
template <typename Fields>
bool download_typed(Feature8123ForceFeedback& feature, unsigned int* effectId, std::size_t size,
                    IIFeature8123ForceFeedback::EffectType type, IIFeature8123ForceFeedback::ForceAxis axis,
                    bool autoStart, unsigned int duration, unsigned int delay, Fields&& fields) {
    // A null effectId is refused before any record is built, since its value fills the header's id
    // byte.
    if (!effectId) {
        return skeleton::refuse();
    }
    std::vector<Byte> record(size, 0);
    // The caller's *effectId goes into header byte 0, and the id from the reply later overwrites
    // it.
    feature.packEffectHeader(record, *effectId, type, axis, autoStart, duration, delay);
    RecordWriter writer(record);
    fields(writer);
    return feature.downloadEffect(effectId, record);
}

} // namespace feature8123_detail

Feature8123ForceFeedback::Feature8123ForceFeedback(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8123ForceFeedback::getInfo(unsigned int* infoByte0, unsigned int* infoByte1) {
    return skeleton::query(*this, feature8123_detail::kGetInfo, {}, {feature8123_detail::kNotEmpty},
                           [&](const std::vector<Byte>& reply) {
                               write_out(infoByte0, unsigned{wire::byte_at(reply, 0)});
                               write_out(infoByte1, unsigned{wire::byte_at(reply, 1)});
                           });
}

bool Feature8123ForceFeedback::resetAll() {
    std::vector<Byte> reply;
    return skeleton::request(*this, feature8123_detail::kResetAll, {}, reply,
                             {feature8123_detail::kNotEmpty});
}

void Feature8123ForceFeedback::packEffectHeader(std::vector<Byte>& record, unsigned int effectId,
                                                EffectType type, ForceAxis axis, bool autoStart,
                                                unsigned int duration, unsigned int delay) {
    // Byte 1 packs the type in bits 0-3, the axis in bits 4-6 and autoStart in bit 7. For example,
    // type 2 and axis 1 with autoStart give 0x02 | 0x10 | 0x80 = 0x92. Higher bits of type and
    // axis are masked off.
    const unsigned int kind = static_cast<unsigned int>(type) & 0x0F;
    const unsigned int on_axis = (static_cast<unsigned int>(axis) & 0x07) << 4;
    const Byte header[feature8123_detail::kHeaderBytes] = {
        static_cast<Byte>(effectId),      static_cast<Byte>(kind | on_axis | (autoStart ? 0x80u : 0u)),
        static_cast<Byte>(duration >> 8), static_cast<Byte>(duration),
        static_cast<Byte>(delay >> 8),    static_cast<Byte>(delay)};
    // A record shorter than six bytes gets only as much of the header as fits; the rest of a
    // longer record is left as it was.
    std::copy_n(header, std::min(feature8123_detail::kHeaderBytes, record.size()), record.begin());
}

bool Feature8123ForceFeedback::downloadEffect(unsigned int* effectId, const std::vector<Byte>& record) {
    return skeleton::query(*this, feature8123_detail::kDownloadEffect, record,
                           {feature8123_detail::kNotEmpty},
                           [&](const std::vector<Byte>& reply) { write_out(effectId, unsigned{reply[0]}); });
}

bool Feature8123ForceFeedback::downloadEffectConstant(unsigned int* effectId, EffectType type, ForceAxis axis,
                                                      bool autoStart, unsigned int duration,
                                                      unsigned int delay, float level, float attackLevel,
                                                      unsigned int attackLength, float fadeLevel,
                                                      unsigned int fadeLength) {
    return feature8123_detail::download_typed(
        *this, effectId, feature8123_detail::kConstantRecord, type, axis, autoStart, duration, delay,
        [&](feature8123_detail::RecordWriter& writer) {
            // A level of 1.0 goes out as 0x7F 0xFF at bytes 6-7; the envelope fills bytes 8-13,
            // and bytes 14-15 stay zero.
            writer.s16(level).u8(attackLevel).t16(attackLength).u8(fadeLevel).t16(fadeLength);
        });
}

bool Feature8123ForceFeedback::downloadEffectPeriodic(unsigned int* effectId, EffectType type, ForceAxis axis,
                                                      bool autoStart, unsigned int duration,
                                                      unsigned int delay, float magnitude, float offset,
                                                      unsigned int period, float phase, float attackLevel,
                                                      unsigned int attackLength, float fadeLevel,
                                                      unsigned int fadeLength, float trailingFactor) {
    return feature8123_detail::download_typed(*this, effectId, feature8123_detail::kPeriodicRecord, type,
                                              axis, autoStart, duration, delay,
                                              [&](feature8123_detail::RecordWriter& writer) {
                                                  // These fields run from byte 6 to byte 21, the
                                                  // record's last; phase uses the same signed 16-bit
                                                  // scale as the levels.
                                                  writer.s16(magnitude)
                                                      .s16(offset)
                                                      .t16(period)
                                                      .s16(phase)
                                                      .u8(attackLevel)
                                                      .t16(attackLength)
                                                      .u8(fadeLevel)
                                                      .t16(fadeLength)
                                                      .u16(trailingFactor);
                                              });
}

bool Feature8123ForceFeedback::downloadEffectCondition(unsigned int* effectId, EffectType type,
                                                       ForceAxis axis, bool autoStart, unsigned int duration,
                                                       unsigned int delay, float leftSaturation,
                                                       float leftCoefficient, float deadBand, float centre,
                                                       float rightCoefficient, float rightSaturation) {
    return feature8123_detail::download_typed(*this, effectId, feature8123_detail::kConditionRecord, type,
                                              axis, autoStart, duration, delay,
                                              [&](feature8123_detail::RecordWriter& writer) {
                                                  // The two saturations are unsigned 16-bit and the
                                                  // four middle fields are signed; together they fill
                                                  // bytes 6 to 17.
                                                  writer.u16(leftSaturation)
                                                      .s16(leftCoefficient)
                                                      .s16(deadBand)
                                                      .s16(centre)
                                                      .s16(rightCoefficient)
                                                      .u16(rightSaturation);
                                              });
}

bool Feature8123ForceFeedback::downloadEffectRamp(unsigned int* effectId, EffectType type, ForceAxis axis,
                                                  bool autoStart, unsigned int duration, unsigned int delay,
                                                  float startLevel, float endLevel, float attackLevel,
                                                  unsigned int attackLength, float fadeLevel,
                                                  unsigned int fadeLength) {
    return feature8123_detail::download_typed(*this, effectId, feature8123_detail::kRampRecord, type, axis,
                                              autoStart, duration, delay,
                                              [&](feature8123_detail::RecordWriter& writer) {
                                                  // Start and end levels are signed 16-bit at bytes
                                                  // 6-9; the envelope follows at bytes 10-15, and
                                                  // bytes 16-17 stay zero.
                                                  writer.s16(startLevel)
                                                      .s16(endLevel)
                                                      .u8(attackLevel)
                                                      .t16(attackLength)
                                                      .u8(fadeLevel)
                                                      .t16(fadeLength);
                                              });
}

bool Feature8123ForceFeedback::setEffectState(unsigned int effectId, EffectState state) {
    std::vector<Byte> reply;
    return skeleton::request(
        *this, feature8123_detail::kSetEffectState,
        {static_cast<Byte>(effectId), static_cast<Byte>(static_cast<unsigned int>(state))}, reply,
        {feature8123_detail::kFullPayload});
}

bool Feature8123ForceFeedback::destroyEffect(unsigned int effectId) {
    std::vector<Byte> reply;
    // Only the id's low byte is sent, and the reply must be full, as for setEffectState.
    return skeleton::request(*this, feature8123_detail::kDestroyEffect, {static_cast<Byte>(effectId)}, reply,
                             {feature8123_detail::kFullPayload});
}

bool Feature8123ForceFeedback::getAperture(unsigned int* aperture) {
    return skeleton::query(
        *this, feature8123_detail::kGetAperture, {}, {feature8123_detail::kApertureBytes},
        [&](const std::vector<Byte>& reply) { write_out(aperture, unsigned{wire::be16(reply, 0)}); });
}

bool Feature8123ForceFeedback::setAperture(unsigned int aperture) {
    // Sent through the skeleton's 16-bit writer; getAperture reads the value back from reply bytes
    // 0-1.
    return skeleton::write_be16(*this, feature8123_detail::kSetAperture, aperture);
}

bool Feature8123ForceFeedback::getGlobalGains(float* gain1, float* gain2) {
    return skeleton::query(
        *this, feature8123_detail::kGetGlobalGains, {}, {feature8123_detail::kGainsBytes},
        [&](const std::vector<Byte>& reply) {
            // Gain 1 comes from reply bytes 0-1 and gain 2 from bytes 2-3, each divided by 65535,
            // so the four-byte minimum covers both.
            write_out(gain1, static_cast<float>(wire::be16(reply, 0) / feature8123_detail::kGainUnit));
            write_out(gain2, static_cast<float>(wire::be16(reply, 2) / feature8123_detail::kGainUnit));
        });
}

bool Feature8123ForceFeedback::setGlobalGains(float gain1, float gain2) {
    std::vector<Byte> params;
    // Each gain becomes 0 to 65535: 1.0 goes out as 0xFF 0xFF, 0.5 as 32767 (32767.5 truncated),
    // and anything below zero as 0.
    wire::append_be16(
        params, static_cast<unsigned int>(feature8123_detail::fixed_point(gain1, feature8123_detail::kG16)));
    wire::append_be16(
        params, static_cast<unsigned int>(feature8123_detail::fixed_point(gain2, feature8123_detail::kG16)));
    return skeleton::command(*this, feature8123_detail::kSetGlobalGains, params);
}

// Every function of the feature's notifications reports expired effects: a count, then the ids. A
// count beyond the payload drops the notification.
void Feature8123ForceFeedback::onFeatureReport(int /*function*/, const std::vector<Byte>& payload) {
    // The empty test keeps payload.size() - 1 from wrapping. A payload of {2, 7} counts two ids
    // but holds only one, so it is dropped.
    if (payload.empty() || payload[0] > payload.size() - 1) {
        return;
    }
    // Payload {2, 7, 9, 4} yields the expired ids {7, 9}; bytes past the count are ignored.
    const std::vector<unsigned int> expired(payload.begin() + 1, payload.begin() + 1 + payload[0]);
    // The list is captured by value, so the job owns its own copy after this method returns.
    Producer<ForceNotification>::produce(
        [expired](ForceNotification* subscriber) { subscriber->onExpiredForces(expired); },
        feature8123_detail::kExpiredJob);
}

} // namespace devio
