/*
 * Implements feature 0x6100 for a touchpad: requests for its description, raw-report state and
 * gesture-handling output, and decoding of raw two-point reports into DualXYData for Report
 * listeners. Reading requests go through steps::ask with a minimum reply length, which guards the
 * direct indexing that follows. Both setters pass through steps::mark_configured before sending.
 * Unrequested replies to the raw-report-state function become onModeChanged callbacks.
 */
#include "devio/Source/Features/Feature6100TouchPadRawXY.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature6100TouchPadRawXY, regHIDPP200x6100, IFeature6100TouchPadRawXY,
                   0x6100, Feature6100TouchPadRawXY, FeatureProtocol::Hpp20)

namespace feature6100_detail {

constexpr const char* kTag = "Feature6100TouchPadRawXY";
constexpr int kGetTouchPadInfo = 0;
constexpr int kGetRawReportState = 1;
constexpr int kSetRawReportState = 2;
constexpr int kGetGesturesHandlingOutput = 3;
constexpr int kSetGesturesHandlingOutput = 4;
constexpr std::size_t kInfoMinimum = 16;
constexpr std::size_t kStateMinimum = 1;
constexpr std::size_t kOutputSize = 5;
constexpr std::size_t kRawReportMinimum = 16;

constexpr unsigned kCoordinateBits = 14;
constexpr int kCoordinateSign = 1 << (kCoordinateBits - 1);
// With 14 bits, the sign bit is 8192 and the mask 16383.
constexpr int kCoordinateMask = (1 << kCoordinateBits) - 1;

// The 14 low bits of a big-endian word, sign-extended from bit 13.
int coordinate(const std::vector<Byte>& payload, std::size_t at) {
    const int raw = wire::be16(payload, at) & kCoordinateMask;
    // XOR then subtract sign-extends: raw 16383 gives 8191 - 8192 = -1, while raw 4096 gives 12288
    // - 8192 = 4096.
    return (raw ^ kCoordinateSign) - kCoordinateSign;
}

// The two bits above the 14-bit coordinate in the same word, which coordinate masks away; the byte
// 0xC5 gives 3.
int top_bits(const std::vector<Byte>& payload, std::size_t at) { return payload[at] >> 6; }
int high_nibble(const std::vector<Byte>& payload, std::size_t at) { return payload[at] >> 4; }

// Indexes p directly up to p[15], so callers must pass at least 16 bytes. Point one spans bytes 2
// to 8 and point two bytes 9 to 15, with byte 8 split into nibble1 and flags 0 to 3 and byte 15
// into nibble2 and lowNibble.
IIFeature6100TouchPadRawXY::DualXYData decode_raw_report(const std::vector<Byte>& p) {
    IIFeature6100TouchPadRawXY::DualXYData d;
    d.word = wire::be16(p, 0);
    d.topX1 = top_bits(p, 2);
    d.topY1 = top_bits(p, 4);
    d.x1 = coordinate(p, 2);
    d.y1 = coordinate(p, 4);
    d.byte1a = p[6];
    d.byte1b = p[7];
    d.nibble1 = high_nibble(p, 8);
    d.topX2 = top_bits(p, 9);
    d.topY2 = top_bits(p, 11);
    d.x2 = coordinate(p, 9);
    d.y2 = coordinate(p, 11);
    d.byte2a = p[13];
    d.byte2b = p[14];
    d.nibble2 = high_nibble(p, 15);
    d.flag0 = (p[8] & 0x01) != 0;
    d.flag1 = (p[8] & 0x02) != 0;
    d.flag2 = (p[8] & 0x04) != 0;
    d.flag3 = (p[8] & 0x08) != 0;
    d.lowNibble = p[15] & 0x0F;
    return d;
}

} // namespace feature6100_detail

bool Feature6100TouchPadRawXY::GetTouchPadInfo(touchPadInfo_s* info) {
    std::vector<Byte> reply;
    // The 16-byte minimum covers reply[15], the last byte read; item8 keeps only bit 0 of byte 9,
    // and item10 is the big-endian word at bytes 13 to 14.
    if (!steps::ask(*this, feature6100_detail::kGetTouchPadInfo, {}, Cached::No,
                    feature6100_detail::kInfoMinimum, reply)) {
        return false;
    }
    // Reply bytes 10 and 11 are not part of the record.
    write_out(info, touchPadInfo_s{wire::be16(reply, 0), wire::be16(reply, 2), reply[4], reply[5], reply[6],
                                   reply[7], reply[8], (reply[9] & 1) != 0, reply[12], wire::be16(reply, 13),
                                   reply[15]});
    return true;
}

bool Feature6100TouchPadRawXY::GetRawReportState(Byte* state) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature6100_detail::kGetRawReportState, {}, Cached::No,
                    feature6100_detail::kStateMinimum, reply)) {
        return false;
    }
    write_out(state, reply[0]);
    return true;
}

// Both entry points share one path.
bool Feature6100TouchPadRawXY::SetRawReportState(Byte state) { return SetRawReportStateNow(state); }

bool Feature6100TouchPadRawXY::SetRawReportStateNow(Byte state) {
    if (!steps::mark_configured(*this, feature6100_detail::kTag, __PRETTY_FUNCTION__)) {
        return false;
    }
    std::vector<Byte> reply;
    // The reply is discarded; the result is only whether the request succeeded.
    return sendFeatureCommand(feature6100_detail::kSetRawReportState, {state}, reply, Cached::No);
}

bool Feature6100TouchPadRawXY::GetGesturesHandlingOutput(std::vector<Byte>* output) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature6100_detail::kGetGesturesHandlingOutput, {}, Cached::No,
                    feature6100_detail::kOutputSize, reply)) {
        return false;
    }
    // Exactly the first five bytes are kept, however long the reply is.
    write_out(output, std::vector<Byte>(reply.begin(), reply.begin() + feature6100_detail::kOutputSize));
    return true;
}

bool Feature6100TouchPadRawXY::SetGesturesHandlingOutput(const std::vector<Byte>& output) {
    if (!steps::mark_configured(*this, feature6100_detail::kTag, __PRETTY_FUNCTION__)) {
        return false;
    }
    // Checked after mark_configured, so a too-short output is refused only once that step has
    // already run.
    if (output.size() < feature6100_detail::kOutputSize) {
        ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
        return false;
    }
    // Over 16 bytes the transport sends one very-long report, or fails the request; nothing is split.
    std::vector<Byte> reply;
    return sendFeatureCommand(feature6100_detail::kSetGesturesHandlingOutput, output, reply, Cached::No);
}

void Feature6100TouchPadRawXY::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // The event number is not checked, so any notification of 16 or more bytes is decoded as a raw
    // report.
    if (payload.size() < feature6100_detail::kRawReportMinimum) {
        return;
    }
    const DualXYData data = feature6100_detail::decode_raw_report(payload);
    Producer<Report>::produce([data](Report* target) { target->onDualXYData(data); },
                              "Feature6100TouchPadRawXY::Report::onDualXYData");
}

void Feature6100TouchPadRawXY::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                    const std::vector<Byte>& /*payload*/) {
    // Only the swid is forwarded; the payload is not read.
    if (function != feature6100_detail::kSetRawReportState) {
        return;
    }
    Producer<Report>::produce([swid](Report* target) { target->onModeChanged(swid); },
                              "Feature6100TouchPadRawXY::Report::onModeChanged");
}

} // namespace devio
