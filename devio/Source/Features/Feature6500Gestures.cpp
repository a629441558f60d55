/*
 * Implements feature 0x6500 gestures: queries for the gesture count, each gesture's id
 * information, its enabled state and its parameters. A parser splits each notification into
 * packets and hands each known gesture id to a handler. The handlers turn packets into Report
 * callbacks. Swipe, zoom and rotate keep state in members between notifications, so a gesture's
 * updates build on its start packet. Packets with unknown ids produce no callback.
 */
#include "devio/Source/Features/Feature6500Gestures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature6500Gestures, regHIDPP200x6500, IFeature6500Gestures, 0x6500,
                   Feature6500Gestures, FeatureProtocol::Hpp20)

namespace feature6500_detail {

using Report = IIFeature6500Gestures::Report;

constexpr const char* kTag = "Feature6500Gestures";
constexpr int kGetGestureCount = 0;
constexpr int kGetGestureIdInfo = 1;
constexpr int kIsEnabled = 2;
constexpr int kEnable = 3;
constexpr int kGetGestureParam = 4;
constexpr std::size_t kCountMinimum = 1;
constexpr std::size_t kIdInfoMinimum = 5;
constexpr std::size_t kEnabledMinimum = 3;
constexpr std::size_t kParamMinimum = 1;
constexpr std::size_t kParamValueStart = 4;

// A notification: packets of gesture id (2 bytes), header (type, data length) and data.
constexpr std::size_t kPacketHeader = 3;
// A three-byte packet header plus at least one more byte.
constexpr std::size_t kNotificationMinimum = 4;
// A further packet is parsed only if it would start at offset 15 or earlier.
constexpr std::size_t kLastPacketStart = 15;
// The handlers read data bytes 0 to 4 whatever the packet's length says.
constexpr std::size_t kHandlerData = 5;

constexpr Report::EventType kStart = Report::EventType1;
constexpr Report::EventType kUpdate = Report::EventType2;
constexpr Report::EventType kEnd = Report::EventType3;

int s16(const std::vector<Byte>& data, std::size_t at) { return wire::be16_signed(data, at); }

// Flushing makes the line appear at once even when stdout is buffered.
void print_line(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The direction of a swipe that starts with (dx, dy); ties are horizontal.
Report::Direction swipe_direction_of(int dx, int dy) {
    // Vertical only when |dx| < |dy|: (3, -5) is a down swipe, while (4, 4) and (0, 0) are right
    // swipes.
    if (std::abs(dx) < std::abs(dy)) {
        return dy >= 0 ? Report::Up : Report::Down;
    }
    return dx >= 0 ? Report::Right : Report::Left;
}

const char* swipe_line(Report::Direction direction) {
    switch (direction) {
    case Report::Up:
        return "=> starting an up swipe";
    case Report::Down:
        return "=> starting a down swipe";
    case Report::Left:
        return "=> starting a left swipe";
    // Right, and any other direction value.
    default:
        return "=> starting a right swipe";
    }
}

using Handler = void (Feature6500Gestures::*)(Report::GestureId, Report::EventType, const std::vector<Byte>&);

struct KnownGesture {
    std::uint16_t id;
    Handler handler;
};

// Dispatch table searched by handler_of; several ids share one handler, and ids not listed are
// never dispatched.
constexpr KnownGesture kKnownGestures[] = {
    {Report::Gesture7101, &Feature6500Gestures::handleTapEvent},
    {Report::Gesture7801, &Feature6500Gestures::handleScrollEvent},
    {Report::Gesture7802, &Feature6500Gestures::handleScrollEvent},
    {Report::Gesture7902, &Feature6500Gestures::handleSwipeEvent},
    {Report::Gesture7903, &Feature6500Gestures::handleSwipeEvent},
    {Report::Gesture7904, &Feature6500Gestures::handleSwipeEvent},
    {Report::Gesture7A41, &Feature6500Gestures::handleSwipeEvent},
    {Report::Gesture7B02, &Feature6500Gestures::handleZoomEvent},
    {Report::Gesture7C02, &Feature6500Gestures::handleRotateEvent},
};

// A start sets both to the packet's value; an update adds it to the running sum.
void follow_sum(Report::EventType type, const std::vector<Byte>& data, std::int32_t& start, std::int32_t& current) {
    if (type == kStart) {
        start = s16(data, 0);
        current = start;
    } else if (type == kUpdate) {
        current += s16(data, 0);
    }
}

// Linear search returning the first match, or nullptr so the caller skips the packet.
Handler handler_of(std::uint16_t id) {
    for (const auto& known : kKnownGestures) {
        if (known.id == id) {
            return known.handler;
        }
    }
    return nullptr;
}

} // namespace feature6500_detail

bool Feature6500Gestures::GetGestureCount(int* gesture_count) {
    // A null out-pointer is refused before any request is sent.
    if (!gesture_count) {
        return false;
    }
    std::vector<Byte> reply;
    // A stored reply may answer repeat calls; the one-byte minimum guards reply[0].
    if (!steps::ask(*this, feature6500_detail::kGetGestureCount, {}, Cached::Yes,
                    feature6500_detail::kCountMinimum, reply)) {
        return false;
    }
    *gesture_count = reply[0];
    DEVIO_TRACE(feature6500_detail::kTag, steps::kTraceInfo,
                "Feature6500Gestures::GetGestureCount(*gesture_count=%d", *gesture_count);
    return true;
}

bool Feature6500Gestures::GetGestureIDInfo(int gesture_index, int* gesture_id, int* task_id, int* flags) {
    if (!gesture_id || !task_id || !flags) {
        return false;
    }
    std::vector<Byte> reply;
    // The index is narrowed to one Byte and followed by a zero byte; the five-byte minimum covers
    // reads up to reply[4].
    if (!steps::ask(*this, feature6500_detail::kGetGestureIdInfo, {static_cast<Byte>(gesture_index), 0x00},
                    Cached::Yes, feature6500_detail::kIdInfoMinimum, reply)) {
        return false;
    }
    *gesture_id = feature6500_detail::s16(reply, 0);
    *task_id = feature6500_detail::s16(reply, 2);
    *flags = reply[4];
    DEVIO_TRACE(
        feature6500_detail::kTag, steps::kTraceInfo,
        "Feature6500Gestures::GetGestureIDInfo(gesture_index=%d, *gesture_id=0x%04x, *task_id=%d, *flags=%d)",
        gesture_index, *gesture_id, *task_id, *flags);
    return true;
}

bool Feature6500Gestures::IsEnabled(short gesture_id, short* enabled) {
    std::vector<Byte> params;
    // The id goes out as its 16-bit pattern, so -1 is sent as 0xFFFF.
    wire::append_be16(params, static_cast<unsigned short>(gesture_id));
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature6500_detail::kIsEnabled, params, Cached::No,
                    feature6500_detail::kEnabledMinimum, reply)) {
        return false;
    }
    // The three-byte minimum is what makes reply[2], the flag, readable.
    write_out(enabled, static_cast<short>(reply[2]));
    DEVIO_TRACE(feature6500_detail::kTag, steps::kTraceInfo,
                "Feature6500Gestures::IsEnabled(gesture_id=0x%04x, enabled=%p *enabled=%d)", gesture_id,
                static_cast<void*>(enabled), enabled ? *enabled : -1);
    return true;
}

bool Feature6500Gestures::Enable(short gesture_id, int enable) {
    std::vector<Byte> params;
    wire::append_be16(params, static_cast<unsigned short>(gesture_id));
    // enable is narrowed to one byte after the id.
    params.push_back(static_cast<Byte>(enable));
    std::vector<Byte> reply;
    // No minimum length is asked for because the reply is not read.
    if (!sendFeatureCommand(feature6500_detail::kEnable, params, reply, Cached::No)) {
        return false;
    }
    DEVIO_TRACE(feature6500_detail::kTag, steps::kTraceInfo,
                "Feature6500Gestures::Enable(gesture_id=0x%04x, int enable=%d)", gesture_id, enable);
    return true;
}

// Always fails with a not-supported error and sends nothing.
bool Feature6500Gestures::GetGestureParam(int /*first*/, int /*second*/, int* /*value*/) {
    ErrorStatus(ErrorCode::Failure, "not supported").extract();
    return false;
}

// Copies into value's existing elements without resizing: with eight elements and a ten-byte
// reply, value[0] to value[5] get reply bytes 4 to 9 and the rest keep their contents. A reply of
// four bytes or fewer leaves value untouched yet still returns true.
bool Feature6500Gestures::GetGestureParam(int first, int second, std::vector<Byte>* value) {
    if (!value) {
        return false;
    }
    std::vector<Byte> params;
    // first and second each go out as a big-endian 16-bit word.
    wire::append_be16(params, static_cast<unsigned int>(first));
    wire::append_be16(params, static_cast<unsigned int>(second));
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature6500_detail::kGetGestureParam, params, Cached::No,
                    feature6500_detail::kParamMinimum, reply)) {
        return false;
    }
    if (reply.size() > feature6500_detail::kParamValueStart) {
        const std::size_t count =
            std::min(value->size(), reply.size() - feature6500_detail::kParamValueStart);
        std::copy_n(reply.begin() + feature6500_detail::kParamValueStart, count, value->begin());
    }
    return true;
}

// Like the int overload of GetGestureParam, it fails without sending anything.
bool Feature6500Gestures::SetGestureParam(int /*first*/, int /*second*/, int /*value*/) {
    ErrorStatus(ErrorCode::Failure, "not supported").extract();
    return false;
}

void Feature6500Gestures::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    if (payload.size() < feature6500_detail::kNotificationMinimum) {
        return;
    }
    // For example, a header byte 0x13 at offset 2 gives event type 1 and three data bytes at 3 to
    // 5; if payload[6] is non-zero, the next packet starts at 6.
    std::size_t offset = 0;
    while (offset + feature6500_detail::kPacketHeader <= payload.size()) {
        const std::uint16_t id = wire::be16(payload, offset);
        const Byte header = payload[offset + 2];
        // The low nibble is the data length, 0 to 15; the high nibble, used below, is the event
        // type.
        const std::size_t length = header & 0x0F;
        const std::size_t data_start = offset + feature6500_detail::kPacketHeader;
        // A packet whose data runs past the payload ends the walk before its handler runs.
        if (data_start + length > payload.size()) {
            return;
        }
        std::vector<Byte> data(payload.begin() + static_cast<std::ptrdiff_t>(data_start),
                               payload.begin() + static_cast<std::ptrdiff_t>(data_start + length));
        // Zero-padding to five bytes keeps the handlers' reads up to data[4] in range, whatever
        // the length said.
        data.resize(std::max(data.size(), feature6500_detail::kHandlerData), 0x00);
        // The high nibble is cast to EventType without a check, so any value 0 to 15 reaches the
        // handler.
        if (const feature6500_detail::Handler handler = feature6500_detail::handler_of(id)) {
            (this->*handler)(static_cast<GestureId>(id), static_cast<EventType>(header >> 4), data);
        }
        const std::size_t next = data_start + length;
        // A zero byte where the next id would begin, the end of the payload, or a start past
        // offset 15 each mean no further packet.
        if (next > feature6500_detail::kLastPacketStart || next >= payload.size() || payload[next] == 0x00) {
            return;
        }
        feature6500_detail::print_line("additional uncompressed packet coming up!");
        offset = next;
    }
}

// Tap callbacks carry only id and type; the data bytes are not read.
void Feature6500Gestures::handleTapEvent(GestureId id, EventType type, const std::vector<Byte>& /*data*/) {
    Producer<feature6500_detail::Report>::produce(
        [id, type](feature6500_detail::Report* target) { target->OnGestureTapEvent(id, type); },
        "Feature6500Gestures::Report::OnGestureTapEvent");
}

void Feature6500Gestures::handleScrollEvent(GestureId id, EventType type, const std::vector<Byte>& data) {
    // End packets report zero for dx, dy and extra instead of reading the data.
    const bool ended = type == feature6500_detail::kEnd;
    const int dx = ended ? 0 : feature6500_detail::s16(data, 0);
    const int dy = ended ? 0 : feature6500_detail::s16(data, 2);
    const int extra = ended ? 0 : data[4];
    Producer<feature6500_detail::Report>::produce(
        [id, type, dx, dy, extra](feature6500_detail::Report* target) {
            target->OnGestureScrollEvent(id, type, dx, dy, extra);
        },
        "Feature6500Gestures::Report::OnGestureScrollEvent");
}

void Feature6500Gestures::handleSwipeEvent(GestureId id, EventType type, const std::vector<Byte>& data) {
    const bool ended = type == feature6500_detail::kEnd;
    const int dx = ended ? 0 : feature6500_detail::s16(data, 0);
    const int dy = ended ? 0 : feature6500_detail::s16(data, 2);
    const int extra = ended ? 0 : data[4];
    // The direction is fixed on the start packet and stored in swipe_direction, so updates and the
    // end report the start's direction even if they move elsewhere.
    if (type == feature6500_detail::kStart) {
        swipe_direction = feature6500_detail::swipe_direction_of(dx, dy);
        feature6500_detail::print_line(feature6500_detail::swipe_line(swipe_direction));
    }
    const feature6500_detail::Report::Direction direction = swipe_direction;
    Producer<feature6500_detail::Report>::produce(
        [id, type, dx, dy, extra, direction](feature6500_detail::Report* target) {
            target->OnGestureSwipeEvent(id, type, dx, dy, extra, direction);
        },
        "Feature6500Gestures::Report::OnGestureSwipeEvent");
}

void Feature6500Gestures::handleZoomEvent(GestureId id, EventType type, const std::vector<Byte>& data) {
    // zoom_start and zoom_current persist across notifications; the callback gets the starting
    // value and the running sum, with zeros in the two other value slots.
    feature6500_detail::follow_sum(type, data, zoom_start, zoom_current);
    const int start = zoom_start;
    const int current = zoom_current;
    Producer<feature6500_detail::Report>::produce(
        [id, type, start, current](feature6500_detail::Report* target) {
            target->OnGestureZoomEvent(id, type, 0, 0, start, current);
        },
        "Feature6500Gestures::Report::OnGestureZoomEvent");
}

void Feature6500Gestures::handleRotateEvent(GestureId id, EventType type, const std::vector<Byte>& data) {
    // Same running-sum scheme as zoom, kept in rotate_start and rotate_current.
    feature6500_detail::follow_sum(type, data, rotate_start, rotate_current);
    const int start = rotate_start;
    const int current = rotate_current;
    Producer<feature6500_detail::Report>::produce(
        [id, type, start, current](feature6500_detail::Report* target) {
            target->OnGestureRotateEvent(id, type, 0, 0, start, current);
        },
        "Feature6500Gestures::Report::OnGestureRotateEvent");
}

} // namespace devio
