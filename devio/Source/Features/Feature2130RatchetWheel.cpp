/*
 * Reads and sets the ratchet wheel's divert mode as one byte, and reports wheel movement and other
 * programs' mode changes through one Report producer. Setting the mode marks the device configured
 * first. No reply here is length-checked, because byte_at reads 0 past the end.
 */
#include "devio/Source/Features/Feature2130RatchetWheel.h"

#include <cstdint>
#include <utility>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2130RatchetWheel, regHIDPP200x2130, IFeature2130RatchetWheel,
                   0x2130, Feature2130RatchetWheel, FeatureProtocol::Hpp20)

namespace feature2130_detail {

constexpr const char* kTag = "Feature2130RatchetWheel";
constexpr unsigned kInfo = 2;

constexpr int kGetWheelMode = 0;
constexpr int kSetWheelMode = 1;
constexpr int kWheelMovementEvent = 0;

using Events = Producer<IIFeature2130RatchetWheel::Report>;

// Reads the byte as two's complement, so 0xFF gives -1 and 0x7F gives 127; a missing byte gives 0.
int signed_byte(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::int8_t>(wire::byte_at(payload, at));
}

} // namespace feature2130_detail

Feature2130RatchetWheel::Feature2130RatchetWheel(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature2130RatchetWheel::GetWheelMode(short* divert) {
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2130_detail::kGetWheelMode, {}, payload, Cached::No)) {
        return false;
    }
    // An empty reply still succeeds and yields 0.
    const short mode = wire::byte_at(payload, 0);
    DEVIO_TRACE(feature2130_detail::kTag, feature2130_detail::kInfo,
                "Feature2130RatchetWheel::GetWheelMode(*divert  = %d, )", mode);
    write_out(divert, mode);
    return true;
}

bool Feature2130RatchetWheel::SetWheelMode(short divert) {
    // When marking the device configured fails, only a trace is left and nothing is sent.
    if (!set_configured()) {
        DEVIO_TRACE(feature2130_detail::kTag, feature2130_detail::kInfo, "set_configured failed");
        return false;
    }
    std::vector<Byte> payload;
    // The short keeps only its low byte, so 258 goes out as 2 and -1 as 0xFF.
    if (!sendFeatureCommand(feature2130_detail::kSetWheelMode, {static_cast<Byte>(divert)}, payload,
                            Cached::No)) {
        return false;
    }
    // The answer is only traced, and the caller gets true whatever it holds.
    DEVIO_TRACE(feature2130_detail::kTag, feature2130_detail::kInfo,
                "Feature2130RatchetWheel::SetWheelMode(divert = %d)", wire::byte_at(payload, 0));
    return true;
}

void Feature2130RatchetWheel::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (event != feature2130_detail::kWheelMovementEvent) {
        return;
    }
    // Two signed bytes 0xFE and 0x03 give -2 and 3; an empty payload still produces an event with
    // 0 and 0.
    const int first = feature2130_detail::signed_byte(payload, 0);
    const int second = feature2130_detail::signed_byte(payload, 1);
    feature2130_detail::Events::produce(
        [first, second](Report* target) { target->onWheelMovement(first, second); },
        "Feature2130RatchetWheel::Report::onWheelMovement");
}

void Feature2130RatchetWheel::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                   const std::vector<Byte>& payload) {
    // Every unexpected answer is traced, including those that are then ignored.
    DEVIO_TRACE(feature2130_detail::kTag, feature2130_detail::kInfo,
                "Feature2130RatchetWheel::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    if (function != feature2130_detail::kSetWheelMode) {
        return;
    }
    // Byte 0 is passed unsigned, from 0 to 255, unlike the signed movement bytes.
    const short divert = wire::byte_at(payload, 0);
    feature2130_detail::Events::produce(
        [swid, divert](Report* target) { target->onModeChanged(swid, divert); },
        "Feature2130RatchetWheel::Report::onModeChanged");
}

} // namespace devio
