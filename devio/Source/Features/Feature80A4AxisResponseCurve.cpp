/*
 * Sends the eight requests of feature 0x80A4 through the skeleton helpers and decodes their
 * big-endian replies into the interface's structures. Point lists move in chunks whose sizes come
 * from getInfo: reads go in chunks of at most pointsPerRead points, and writes in chunks of at
 * most pointsPerWrite. A write needs the order startUpdate, then setAxisPoints any number of
 * times, then stopUpdate, or resetAxis to abandon it. m_axisUnderUpdate, guarded by m_mutex,
 * carries the axis between those calls.
 */
#include "devio/Source/Features/Feature80A4AxisResponseCurve.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion80A4, regHIDPP200x80A4, IFeature80A4AxisResponseCurve, 0x80A4,
                   Feature80A4AxisResponseCurve, FeatureProtocol::Hpp20)

namespace feature80a4_detail {

constexpr int kGetInfo = 0;
constexpr int kGetAxisInfo = 1;
constexpr int kGetAxisPoints = 2;
constexpr int kStartUpdate = 3;
constexpr int kSetAxisPoints = 4;
constexpr int kStopUpdate = 5;
constexpr int kResetAxis = 6;
constexpr int kGetCalculatedValue = 7;

// Replies decoded in full fail as too short below what is read; the feature's own length tests
// leave the thread's record alone.
constexpr std::size_t kAxisInfoBytes = 11;
// A points reply has byte 0, the position, the count in byte 3, then four bytes per point as two
// big-endian words; five points need 4 + 4 × 5 = 24 bytes.
constexpr std::size_t kPointsHeader = 4; // value, position, count
constexpr std::size_t kPointBytes = 4;
constexpr std::size_t kPointsCountByte = 3;
constexpr std::size_t kStopBytes = 3;
constexpr std::size_t kCalculatedBytes = 5;
constexpr std::size_t kMostPoints = 255;

} // namespace feature80a4_detail

Feature80A4AxisResponseCurve::Feature80A4AxisResponseCurve(int id, Byte index, std::weak_ptr<IDevice> device,
                                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// getAxisPoints and setAxisPoints call this at the start of every transfer to learn their chunk
// sizes.
bool Feature80A4AxisResponseCurve::getInfo(Info* info) {
    if (!info) {
        return skeleton::refuse();
    }
    return skeleton::query(
        *this, feature80a4_detail::kGetInfo, {}, {},
        [&](const std::vector<Byte>& reply) {
            info->value = wire::byte_at(reply, 0);
            info->pointsPerRead = wire::byte_at(reply, 1);
            info->pointsPerWrite = wire::byte_at(reply, 2);
        },
        Cached::Yes);
}

// The reply is byte 0, words at 1-2 and 3-4, byte 5, words at 6-7 and 8-9, then byte 10, so eleven
// bytes are required only when they will be decoded.
bool Feature80A4AxisResponseCurve::getAxisInfo(unsigned char axis, AxisInfo* info) {
    // Without an output nothing is decoded, so any successful answer will do.
    return skeleton::query(*this, feature80a4_detail::kGetAxisInfo, {axis},
                           {info ? feature80a4_detail::kAxisInfoBytes : 0},
                           [&](const std::vector<Byte>& reply) {
                               if (!info) {
                                   return;
                               }
                               info->value1 = reply[0];
                               info->value2 = wire::be16(reply, 1);
                               info->value3 = wire::be16(reply, 3);
                               info->value4 = reply[5];
                               info->value5 = wire::be16(reply, 6);
                               info->value6 = wire::be16(reply, 8);
                               info->value7 = reply[10];
                           });
}

bool Feature80A4AxisResponseCurve::getAxisPoints(unsigned char axis, unsigned short first,
                                                 unsigned char count, AxisPointsInfo* points) {
    if (!points) {
        return skeleton::refuse();
    }
    // Cleared first, so the list holds only this call's points; a failure part way leaves the
    // chunks already read in it.
    points->points.clear();
    Info info;
    if (!getInfo(&info)) {
        return false;
    }
    // The position is 16-bit and wraps: first 0xFFFE with a chunk of 4 asks next at 0x0002.
    std::uint16_t position = first;
    for (unsigned remaining = count; remaining > 0;) {
        // A device that reads no points per request would be asked for ever.
        if (info.pointsPerRead == 0) {
            return false;
        }
        // Example: count 10 with pointsPerRead 4 gives chunks of 4, 4 and 2 at first, first + 4
        // and first + 8.
        const auto chunk = static_cast<Byte>(std::min<unsigned>(remaining, info.pointsPerRead));
        std::vector<Byte> params{axis};
        wire::append_be16(params, position);
        params.push_back(chunk);
        const bool read = skeleton::query(
            *this, feature80a4_detail::kGetAxisPoints, params,
            {feature80a4_detail::kPointsHeader + feature80a4_detail::kPointBytes * chunk},
            [&](const std::vector<Byte>& reply) {
                // Overwritten by each chunk, so it ends as byte 0 of the last reply.
                points->value = reply[0];
                // A count byte that differs from the chunk asked for rejects the reply before any
                // of its points are appended.
                if (reply[feature80a4_detail::kPointsCountByte] != chunk) {
                    return false;
                }
                for (std::size_t k = 0; k < chunk; ++k) {
                    const std::size_t at =
                        feature80a4_detail::kPointsHeader + feature80a4_detail::kPointBytes * k;
                    points->points.push_back({wire::be16(reply, at), wire::be16(reply, at + 2)});
                }
                return true;
            });
        if (!read) {
            return false;
        }
        remaining -= chunk;
        position = static_cast<std::uint16_t>(position + chunk);
    }
    return true;
}

// m_axisUnderUpdate is 16-bit, so kNoUpdate can never equal a one-byte axis; a second start is
// refused even for the same axis.
bool Feature80A4AxisResponseCurve::startUpdate(unsigned char axis) {
    std::lock_guard lock(m_mutex);
    if (m_axisUnderUpdate != kNoUpdate) {
        return skeleton::refuse();
    }
    // The update is under way even when the device refuses it: stopUpdate or resetAxis ends it.
    m_axisUnderUpdate = axis;
    return skeleton::command(*this, feature80a4_detail::kStartUpdate, {axis});
}

// The requests carry only points, no axis, so they rely on the update begun by startUpdate. The
// mutex stays held across every chunk, so a stopUpdate or resetAxis from another thread waits for
// the whole list.
bool Feature80A4AxisResponseCurve::setAxisPoints(const std::vector<AxisPoint>& points) {
    std::lock_guard lock(m_mutex);
    if (m_axisUnderUpdate == kNoUpdate) {
        return skeleton::refuse();
    }
    Info info;
    if (!getInfo(&info) || points.size() > feature80a4_detail::kMostPoints) {
        return false;
    }
    // An empty list sends nothing and succeeds. Example: 7 points with pointsPerWrite 3 go as 3, 3
    // and 1 from indexes 0, 3 and 6; a failed chunk leaves earlier ones sent and the update open.
    for (std::size_t from = 0; from < points.size(); from += info.pointsPerWrite) {
        // No chunk can be built when the device writes no points per request.
        if (info.pointsPerWrite == 0) {
            return false;
        }
        if (!send_points(points, from, std::min<std::size_t>(info.pointsPerWrite, points.size() - from))) {
            return false;
        }
    }
    return true;
}

bool Feature80A4AxisResponseCurve::send_points(const std::vector<AxisPoint>& points, std::size_t from,
                                               std::size_t count) {
    // A count byte, then each point as two big-endian words: 1 + 4 × count bytes.
    std::vector<Byte> params{static_cast<Byte>(count)};
    for (std::size_t k = from; k < from + count; ++k) {
        wire::append_be16(params, points[k].first);
        wire::append_be16(params, points[k].second);
    }
    return skeleton::command(*this, feature80a4_detail::kSetAxisPoints, params);
}

bool Feature80A4AxisResponseCurve::stopUpdate(unsigned char* first, unsigned long* second) {
    std::lock_guard lock(m_mutex);
    if (m_axisUnderUpdate == kNoUpdate) {
        return skeleton::refuse();
    }
    // Cleared before the request, so a failed stop still ends the update here.
    m_axisUnderUpdate = kNoUpdate;
    return skeleton::query(*this, feature80a4_detail::kStopUpdate, {},
                           skeleton::silent_minimum(feature80a4_detail::kStopBytes),
                           [&](const std::vector<Byte>& reply) {
                               write_out(first, reply[0]);
                               write_out(second, static_cast<unsigned long>(wire::be16(reply, 1)));
                           });
}

bool Feature80A4AxisResponseCurve::resetAxis(unsigned char axis) {
    std::lock_guard lock(m_mutex);
    // Ends any update, whatever its axis, and also works with none open.
    m_axisUnderUpdate = kNoUpdate;
    return skeleton::command(*this, feature80a4_detail::kResetAxis, {axis});
}

bool Feature80A4AxisResponseCurve::getCalculatedValue(unsigned char axis, unsigned short input,
                                                      CalculatedValue* value) {
    // Takes no lock and needs no update; with a null output the request is still sent.
    std::vector<Byte> params{axis};
    wire::append_be16(params, input);
    return skeleton::query(*this, feature80a4_detail::kGetCalculatedValue, params,
                           skeleton::silent_minimum(feature80a4_detail::kCalculatedBytes),
                           [&](const std::vector<Byte>& reply) {
                               if (value) {
                                   *value = {reply[0], wire::be16(reply, 1), wire::be16(reply, 3)};
                               }
                           });
}

} // namespace devio
