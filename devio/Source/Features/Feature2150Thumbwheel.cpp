/*
 * Implements the thumbwheel feature over HID++ 2.0 requests. The two getters each send one
 * function request and decode fixed byte positions from the reply, refusing replies shorter than
 * the bytes they read; SetThumbwheelReporting marks the device configured before it sends. Device
 * notifications reach onFeatureReport, which decodes event 0 into OnThumbwheelEvent and hands it
 * to the listeners through Producer::produce. When onUnexpectedResponse sees a reply to function
 * 2, it schedules a status read on m_executor and reports the read-back mode and first flag
 * through OnThumbwheelReportingChanged.
 */
#include "devio/Source/Features/Feature2150Thumbwheel.h"

#include <cstdint>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/JobQueue.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2150Thumbwheel, regHIDPP200x2150, IFeature2150Thumbwheel, 0x2150,
                   Feature2150Thumbwheel, FeatureProtocol::Hpp20)

namespace feature2150_detail {

constexpr const char* kTag = "Feature2150Thumbwheel";
// Trace levels passed to DEVIO_TRACE: errors at 0, the unexpected-reply notice at 2.
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

constexpr int kGetThumbwheelInfo = 0;
constexpr int kGetThumbwheelStatus = 1;
// Unsigned so onUnexpectedResponse can compare it with the unsigned function number; cast to int
// when sent.
constexpr unsigned int kSetThumbwheelReporting = 2;
constexpr int kThumbwheelEvent = 0;
// Each size matches the highest byte its decoder reads: GetThumbwheelInfo reads bytes 0-7,
// GetThumbwheelStatus bytes 0-1 and the event bytes 0-5.
constexpr std::size_t kInfoMinimum = 8;
constexpr std::size_t kStatusMinimum = 2;
constexpr std::size_t kEventMinimum = 6;
// A count of mode values, so a valid mode byte is below it.
constexpr Byte kValidReportingModes = 2;

using Events = Producer<IIFeature2150Thumbwheel::Event>;

} // namespace feature2150_detail

Feature2150Thumbwheel::Feature2150Thumbwheel(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_executor(thread_pool(), this) {}

bool Feature2150Thumbwheel::GetThumbwheelInfo(unsigned short* first, unsigned short* second, Direction* direction,
                                              bool* bit0, bool* bit1, bool* bit2, bool* bit3,
                                              unsigned short* last) {
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2150_detail::kGetThumbwheelInfo, {}, payload, Cached::No) ||
        !wire::has_minimum(payload, feature2150_detail::kInfoMinimum)) {
        return false;
    }
    // Bytes 0-1, 2-3 and 6-7 are big-endian 16-bit values, byte 4 bit 0 is the direction, and byte
    // 5 bits 0-3 are the four flags; other bits are dropped.
    write_out(first, wire::be16(payload, 0));
    write_out(second, wire::be16(payload, 2));
    write_out(direction, static_cast<Direction>(payload[4] & 0x01));
    write_out(bit0, wire::bit(payload[5], 0));
    write_out(bit1, wire::bit(payload[5], 1));
    write_out(bit2, wire::bit(payload[5], 2));
    write_out(bit3, wire::bit(payload[5], 3));
    write_out(last, wire::be16(payload, 6));
    return true;
}

bool Feature2150Thumbwheel::GetThumbwheelStatus(ReportingMode* mode, bool* flag0, bool* flag1, bool* flag2) {
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2150_detail::kGetThumbwheelStatus, {}, payload, Cached::No) ||
        !wire::has_minimum(payload, feature2150_detail::kStatusMinimum)) {
        return false;
    }
    if (mode) {
        // Checked before any flag is written, so a mode byte of 2 fails the call with the flags
        // untouched; when mode is null the byte is not checked at all.
        if (payload[0] >= feature2150_detail::kValidReportingModes) {
            DEVIO_TRACE(feature2150_detail::kTag, feature2150_detail::kError,
                        "Feature2150Thumbwheel::GetThumbwheelStatus invalid reporting mode value %d",
                        payload[0]);
            return false;
        }
        *mode = static_cast<ReportingMode>(payload[0]);
    }
    // The flags are bits 0-2 of byte 1.
    write_out(flag0, wire::bit(payload[1], 0));
    write_out(flag1, wire::bit(payload[1], 1));
    write_out(flag2, wire::bit(payload[1], 2));
    return true;
}

bool Feature2150Thumbwheel::SetThumbwheelReporting(ReportingMode mode, bool flag) {
    // If the device can't be marked configured, nothing is sent.
    if (!set_configured()) {
        DEVIO_TRACE(feature2150_detail::kTag, feature2150_detail::kError, "set_configured failed");
        return false;
    }
    std::vector<Byte> payload;
    // The request is two bytes, the mode and 1 or 0 for flag; the reply is discarded, so the
    // result is just sendFeatureCommand's.
    return sendFeatureCommand(static_cast<int>(feature2150_detail::kSetThumbwheelReporting),
                              {static_cast<Byte>(mode), static_cast<Byte>(flag ? 1 : 0)}, payload,
                              Cached::No);
}

void Feature2150Thumbwheel::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (event != feature2150_detail::kThumbwheelEvent) {
        return;
    }
    if (payload.size() < feature2150_detail::kEventMinimum) {
        DEVIO_TRACE(feature2150_detail::kTag, feature2150_detail::kError,
                    "Feature2150Thumbwheel::Event::OnThumbwheelEvent, invalid event packet size %d bytes",
                    static_cast<int>(payload.size()));
        return;
    }
    // The first two bytes are a signed count: bytes 0xFF 0xFE give 0xFFFE, read as -2.
    const auto rotation = static_cast<short>(static_cast<std::int16_t>(wire::be16(payload, 0)));
    // Unsigned 16-bit, so 0 to 65535 in an int.
    const int second = wire::be16(payload, 2);
    const Byte third = payload[4];
    // Bit 0 of byte 5 is not passed on.
    const bool flag1 = wire::bit(payload[5], 1);
    const bool flag2 = wire::bit(payload[5], 2);
    const bool flag3 = wire::bit(payload[5], 3);
    // The lambda copies the decoded values, so listeners never touch payload.
    feature2150_detail::Events::produce(
        [=](Event* target) { target->OnThumbwheelEvent(rotation, second, third, flag1, flag2, flag3); },
        "Feature2150Thumbwheel::Event::OnThumbwheelEvent");
}

void Feature2150Thumbwheel::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature2150_detail::kTag, feature2150_detail::kInfo, "func=%d, swid=0x%x", function, swid);
    // Only function 2 triggers a read-back; other functions are only traced.
    if (function != feature2150_detail::kSetThumbwheelReporting) {
        return;
    }
    // The reply may carry only what the other program asked for; the device's status is the truth.
    m_executor
        .run_impl([this, swid] {
            // Runs later on the executor, which keeps the status request and its wait for a reply
            // out of this callback; only mode and flag0 are read, the latter passed on as flag,
            // and a failed read produces no event.
            ReportingMode mode{};
            bool flag = false;
            if (!GetThumbwheelStatus(&mode, &flag, nullptr, nullptr)) {
                DEVIO_TRACE(feature2150_detail::kTag, feature2150_detail::kError,
                            "GetThumbwheelStatus failed");
                return;
            }
            // swid is captured by value from the callback, naming the other program.
            feature2150_detail::Events::produce(
                [swid, mode, flag](Event* target) { target->OnThumbwheelReportingChanged(swid, mode, flag); },
                "Feature2150Thumbwheel::Event::OnThumbwheelReportingChanged");
        })
        .ignore();
}

} // namespace devio
