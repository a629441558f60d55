/*
 * Implements feature 0x4600 for a crown control: GetInfo, GetMode and SetMode each send one
 * function and decode the reply with zero-filling byte reads. Notifications and unrequested
 * SetMode replies reach CrownEvent listeners through Producer. GetInfo may reuse a cached reply,
 * while both mode calls go to the device every time. The detail helpers keep each record's byte
 * layout in one place.
 */
#include "devio/Source/Features/Feature4600Crown.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4600Crown, regHIDPP200x4600, IFeature4600Crown, 0x4600,
                   Feature4600Crown, FeatureProtocol::Hpp20)

namespace feature4600_detail {

constexpr const char* kTag = "Feature4600Crown";
constexpr int kGetInfo = 0;
constexpr int kGetMode = 1;
constexpr int kSetMode = 2;
constexpr int kCrownEvent = 0;
constexpr std::size_t kEventMinimum = 16;

bool bit(const std::vector<Byte>& payload, std::size_t at, unsigned index) {
    // Shift binds tighter than &, so this tests (byte >> index) & 1; for the byte 0x05, indexes 0
    // and 2 are set.
    return (wire::byte_at(payload, at) >> index & 1) != 0;
}

// Bytes past the reply's end read as zero, so a short reply decodes as if zero-extended.
IIFeature4600Crown::CrownInfo decode_info(const std::vector<Byte>& payload) {
    IIFeature4600Crown::CrownInfo info;
    bool* const flags[] = {&info.cap0, &info.cap1, &info.cap2, &info.cap3, &info.cap4,
                           &info.cap5, &info.cap6, &info.cap7, &info.cap8, &info.cap9};
    constexpr std::size_t kFirstByteFlags = 6;
    // Index i below six reads bit i of byte 0, later ones bit i - 6 of byte 1, so cap8 is byte 1,
    // bit 2.
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        *flags[i] = i < kFirstByteFlags ? bit(payload, 0, static_cast<unsigned>(i))
                                        : bit(payload, 1, static_cast<unsigned>(i - kFirstByteFlags));
    }
    // Big-endian words at bytes 2 to 3 and 4 to 5, widened into the 32-bit fields.
    info.value0 = wire::be16(payload, 2);
    info.value1 = wire::be16(payload, 4);
    return info;
}

IIFeature4600Crown::CrownMode decode_mode(const std::vector<Byte>& payload) {
    return {wire::byte_at(payload, 0), wire::byte_at(payload, 1), wire::byte_at(payload, 2), wire::byte_at(payload, 3),
            wire::byte_at(payload, 4)};
}

std::vector<Byte> encode_mode(const IIFeature4600Crown::CrownMode& mode) {
    return {mode.mode0, mode.mode1, static_cast<Byte>(mode.mode2), static_cast<Byte>(mode.mode3),
            static_cast<Byte>(mode.mode4)};
}

} // namespace feature4600_detail

bool Feature4600Crown::GetInfo(CrownInfo* info) {
    if (!info) {
        return false;
    }
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature4600_detail::kGetInfo, {}, reply, Cached::Yes)) {
        return false;
    }
    *info = feature4600_detail::decode_info(reply);
    return true;
}

bool Feature4600Crown::GetMode(CrownMode* mode) {
    if (!mode) {
        return false;
    }
    std::vector<Byte> reply;
    // Not cached: the mode can change through SetMode or another program, as onUnexpectedResponse
    // shows.
    if (!sendFeatureCommand(feature4600_detail::kGetMode, {}, reply, Cached::No)) {
        return false;
    }
    *mode = feature4600_detail::decode_mode(reply);
    return true;
}

bool Feature4600Crown::SetMode(CrownMode* mode) {
    // Short-circuit order refuses a null mode before mark_configured runs, and a failing
    // mark_configured stops the request before anything is sent.
    if (!mode || !steps::mark_configured(*this, feature4600_detail::kTag, __PRETTY_FUNCTION__)) {
        return false;
    }
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature4600_detail::kSetMode, feature4600_detail::encode_mode(*mode), reply,
                            Cached::No)) {
        return false;
    }
    *mode = feature4600_detail::decode_mode(reply);
    return true;
}

void Feature4600Crown::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // Event 0 only, and at least 16 bytes, because the decode below indexes payload[0] directly
    // and reads up to byte 15.
    if (event != feature4600_detail::kCrownEvent || payload.size() < feature4600_detail::kEventMinimum) {
        return;
    }
    // Byte 0 is the kind, bytes 1 and 2 signed deltas, bytes 3 to 6 a little-endian value and
    // bytes 14 to 15 a big-endian counter; bytes 7 to 13 are not read.
    const CrownEventData data{payload[0], wire::s8(payload, 1), wire::s8(payload, 2), wire::le32(payload, 3),
                              wire::be16(payload, 14)};
    Producer<CrownEvent>::produce([data](CrownEvent* target) { target->onCrownEvent(data); },
                                  "Feature4600Crown::CrownEvent::onCrownEvent");
}

void Feature4600Crown::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                            const std::vector<Byte>& payload) {
    if (function != feature4600_detail::kSetMode) {
        return;
    }
    // Decoded with the same zero-filling reads, so even a short payload yields a mode.
    const CrownMode mode = feature4600_detail::decode_mode(payload);
    Producer<CrownEvent>::produce([swid, mode](CrownEvent* target) { target->onModeChanged(swid, mode); },
                                  "Feature4600Crown::CrownEvent::onModeChanged");
}

} // namespace devio
