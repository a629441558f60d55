/*
 * Parameters are packed big-endian and sent through the wire helpers. The two single-byte reads
 * share readByte. onFeatureReport decodes device notifications and, by event number, sends them to
 * RawXYZReport or Notif1Report subscribers. Payloads shorter than eight bytes are dropped without
 * a callback, and so are event numbers other than those two.
 */
#include "devio/Source/Features/Feature1A013DSensor.h"

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1A01, regHIDPP200x1A01, IFeature1A013DSensor, 0x1A01,
                   Feature1A013DSensor, FeatureProtocol::Hpp20)

namespace feature1a01_detail {

constexpr int kSetParameters = 0;
constexpr int kGetParameters = 1;
constexpr int kGetNumOfModes = 2;
constexpr int kSetMode = 3;
constexpr int kGet3DSensorState = 4;

const std::vector<Byte> kReadParams{0x00};
// The device answers a write with the whole block, which must be there although it is not read.
constexpr std::size_t kSetParametersMinimum = 12;
// The read reply holds only p1 to p7: 1+2+1+1+2+2+2 = 11 bytes.
constexpr std::size_t kParametersSize = 11;

constexpr int kRawXYZEvent = 0;
constexpr int kNotif1Event = 1;
// Three 16-bit values and two bytes the device sends along.
constexpr std::size_t kEventMinimum = 8;

} // namespace feature1a01_detail

bool Feature1A013DSensor::SetParameters(Byte lead, Byte p1, short p2, Byte p3, Byte p4, short p5, short p6,
                                        short p7) {
    // This is the same layout as the GetParameters reply, behind lead: p1, p2 (two bytes), p3, p4,
    // then p5 to p7 at two bytes each. Twelve bytes go out.
    std::vector<Byte> params{lead, p1};
    wire::append_be16(params, static_cast<std::uint16_t>(p2));
    wire::append(params, {p3, p4});
    for (short value : {p5, p6, p7}) {
        wire::append_be16(params, static_cast<std::uint16_t>(value));
    }
    // The reply is gathered only so that its length can be checked, and its contents are then
    // dropped.
    std::vector<Byte> reply;
    return wire::request(*this, feature1a01_detail::kSetParameters, params, reply,
                         feature1a01_detail::kSetParametersMinimum);
}

bool Feature1A013DSensor::GetParameters(Byte* p1, short* p2, Byte* p3, Byte* p4, short* p5, short* p6,
                                        short* p7) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1a01_detail::kGetParameters, feature1a01_detail::kReadParams, reply,
                       feature1a01_detail::kParametersSize)) {
        return false;
    }
    write_out(p1, reply[0]);
    write_out(p2, wire::be16_signed(reply, 1));
    write_out(p3, reply[3]);
    write_out(p4, reply[4]);
    write_out(p5, wire::be16_signed(reply, 5));
    write_out(p6, wire::be16_signed(reply, 7));
    write_out(p7, wire::be16_signed(reply, 9));
    return true;
}

bool Feature1A013DSensor::GetNumOfModes(Byte* count) {
    return readByte(feature1a01_detail::kGetNumOfModes, count);
}

bool Feature1A013DSensor::SetMode(Byte mode) {
    return wire::command(*this, feature1a01_detail::kSetMode, {mode});
}

bool Feature1A013DSensor::Get3DSensorState(Byte* state) {
    return readByte(feature1a01_detail::kGet3DSensorState, state);
}

// Used by GetNumOfModes and Get3DSensorState. It sends the single zero byte, requires a one-byte
// reply and hands back that first byte.
bool Feature1A013DSensor::readByte(int function, Byte* value) {
    std::vector<Byte> reply;
    if (!wire::request(*this, function, feature1a01_detail::kReadParams, reply, 1)) {
        return false;
    }
    write_out(value, reply[0]);
    return true;
}

void Feature1A013DSensor::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // Shorter payloads are dropped before any offset is read, so the three reads below stay in
    // range.
    if (payload.size() < feature1a01_detail::kEventMinimum) {
        return;
    }
    // The three values are decoded the same way for both event kinds before the event is checked.
    // Bytes 6 and 7 are not passed on.
    const short first = wire::be16_signed(payload, 0);
    const short second = wire::be16_signed(payload, 2);
    const short third = wire::be16_signed(payload, 4);
    if (event == feature1a01_detail::kRawXYZEvent) {
        Producer<RawXYZReport>::produce(
            [first, second, third](RawXYZReport* target) { target->onRawXYZReport(first, second, third); },
            "Feature1A013DSensor::RawXYZReport::onRawXYZReport");
    } else if (event == feature1a01_detail::kNotif1Event) {
        Producer<Notif1Report>::produce(
            [first, second, third](Notif1Report* target) { target->onNotif1(first, second, third); },
            "Feature1A013DSensor::Notif1Report::onNotif1");
    }
}

} // namespace devio
