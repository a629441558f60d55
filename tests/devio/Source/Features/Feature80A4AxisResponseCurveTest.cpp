// The point-list axis curve: points read in chunks from a wrapping position, written in chunks inside
// one update at a time, and no endless chunking when the device names no points per request.

#include "devio/Source/Features/Feature80A4AxisResponseCurve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace feature80a4_test {

using namespace racingtest;
using devio::Cached;
using devio::ErrorCode;
using Curve = devio::Feature80A4AxisResponseCurve;
using Point = Curve::AxisPoint;

constexpr std::uint16_t kId = 0x80A4;
// The info request (function 0, no params) is the only one expected to be cached. Every points
// read and write in these rows sends it first, to learn the chunk sizes.
const Sent kInfoRequest{0, {}, Cached::Yes};

// Builds a getInfo reply with byte 0 set to 1, followed by the points per read and then the points
// per write.
ScriptedAnswer info(Byte perRead, Byte perWrite) {
    return reply({0x01, perRead, perWrite});
}

// A points reply: byte 0, the position, the count echoed, then `count` points (k, k + 0x100) from
// `from` on, zero-filled to at least 16 bytes.
ScriptedAnswer points_reply(Byte echoed, Byte count, Byte from) {
    // Byte 0x07 is what read_points reports as the result value 7. Byte 3 is the echoed count.
    // Each point takes four bytes: big-endian k, then big-endian 0x100 + k, so point 10 reads as
    // 10:266.
    Bytes bytes{0x07, 0, 0, echoed};
    for (Byte k = from; k < from + count; ++k) {
        bytes.insert(bytes.end(), {0, k, 1, k});
    }
    // Padding makes one- and two-point replies 16 bytes long. Three points fill exactly 4 + 12 =
    // 16 bytes, but four points need 20, which is why the four-point row fails as too short.
    bytes.resize(std::max<std::size_t>(bytes.size(), 16), 0);
    return reply(bytes);
}

// "result value {first:second,...}" of getAxisPoints.
std::string read_points(Curve& f, std::uint16_t first, Byte count) {
    // Presets value 9 and a single 9:9 point. The "{}" in failing rows shows that this preset
    // point is dropped even when the read fails.
    Curve::AxisPointsInfo out{9, {{9, 9}}};
    const bool result = f.getAxisPoints(0x02, first, count, &out);
    std::string list;
    for (const auto& point : out.points) {
        if (!list.empty()) {
            list += ',';
        }
        list.append(std::to_string(point.first)).append(":").append(std::to_string(point.second));
    }
    return show(result, out.value) + " {" + list + "}";
}

// Expected read params are the axis, the position big-endian, then the chunk count. For example,
// position(0xFFFF, 2) is 02 FF FF 02.
Bytes position(std::uint16_t at, Byte count) {
    return {0x02, static_cast<Byte>(at >> 8), static_cast<Byte>(at), count};
}

// Point k is (k, 0x1000 + k), so chunk() can rebuild the expected wire bytes from the index alone.
std::vector<Point> points(std::size_t count) {
    std::vector<Point> out;
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back({static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(0x1000 + k)});
    }
    return out;
}

// A set-points request of points [from, from + count) of `points(...)`.
Bytes chunk(Byte from, Byte count) {
    // A count byte comes first, then each point big-endian: point 3 becomes 00 03 10 03.
    Bytes bytes{count};
    for (Byte k = from; k < from + count; ++k) {
        bytes.insert(bytes.end(), {0, k, 0x10, k});
    }
    return bytes;
}

// 0x1234 goes out big-endian after the axis byte, as 02 12 34. The reply 01 02 03 04 05 decodes as
// 1, 0x0203 = 515 and 0x0405 = 1029. A four-byte reply fails, yet the row still expects kOk as the
// error code.
std::string calculated(Curve& f) {
    Curve::CalculatedValue value{9, 9, 9};
    const bool result = f.getCalculatedValue(0x02, 0x1234, &value);
    return show(result, value.value1, value.value2, value.value3);
}

class Feature80A4AxisResponseCurveTest : public RacingFeatureTest {};

TEST_F(Feature80A4AxisResponseCurveTest, ReadsDecodeWhatTheReplyHolds) {
    // Reading five points from 10 at two per read sends chunks at 10 and 12, then a last chunk of
    // one at 14. From 0xFFFF the second chunk starts at 0x0001, so the position wraps to 16 bits.
    // With pointsPerRead 0 and points still wanted, the read fails without sending a chunk. A
    // count echo that differs from the request ends the read but keeps the chunks already read,
    // together with value 7.
    const std::vector<Row> rows = {
        {"info",
         kId,
         {reply({1, 2, 3})},
         on<Curve>([](Curve& f) {
             Curve::Info out;
             const bool result = f.getInfo(&out);
             return show(result, out.value, out.pointsPerRead, out.pointsPerWrite);
         }),
         "true 1 2 3",
         {kInfoRequest},
         kOk},
        {"info: no output",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.getInfo(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"axis info: eleven bytes",
         kId,
         {reply({1, 0x02, 0x03, 0x04, 0x05, 6, 0x07, 0x08, 0x09, 0x0A, 11})},
         on<Curve>([](Curve& f) {
             // Eleven bytes decode as byte, 16-bit, 16-bit, byte, 16-bit, 16-bit, byte. That gives
             // 0x0203 = 515, 0x0405 = 1029, 0x0708 = 1800 and 0x090A = 2314.
             Curve::AxisInfo out;
             const bool result = f.getAxisInfo(0x05, &out);
             return show(result, out.value1, out.value2, out.value3, out.value4, out.value5, out.value6,
                         out.value7);
         }),
         "true 1 515 1029 6 1800 2314 11",
         {{1, {0x05}}},
         kOk},
        {"axis info: ten bytes",
         kId,
         {reply(Bytes(10, 1))},
         on<Curve>([](Curve& f) {
             // Ten bytes are one short of eleven, so every output keeps its 9. With a null output
             // the same request succeeds on an empty answer.
             Curve::AxisInfo out{9, 9, 9, 9, 9, 9, 9};
             const bool result = f.getAxisInfo(0x05, &out);
             return show(result, out.value1, out.value7);
         }),
         "false 9 9",
         {{1, {0x05}}},
         kTooShort},
        {"axis info: no output needs no length",
         kId,
         {kDone},
         on<Curve>([](Curve& f) { return show(f.getAxisInfo(0x05, nullptr)); }),
         "true",
         {{1, {0x05}}},
         kOk},
        {"points: chunks of pointsPerRead",
         kId,
         {info(2, 3), points_reply(2, 2, 10), points_reply(2, 2, 12), points_reply(1, 1, 14)},
         on<Curve>([](Curve& f) { return read_points(f, 10, 5); }),
         "true 7 {10:266,11:267,12:268,13:269,14:270}",
         {kInfoRequest, {2, position(10, 2)}, {2, position(12, 2)}, {2, position(14, 1)}},
         kOk},
        {"points: the position wraps past 0xFFFF",
         kId,
         {info(2, 3), points_reply(2, 2, 1), points_reply(1, 1, 3)},
         on<Curve>([](Curve& f) { return read_points(f, 0xFFFF, 3); }),
         "true 7 {1:257,2:258,3:259}",
         {kInfoRequest, {2, position(0xFFFF, 2)}, {2, position(0x0001, 1)}},
         kOk},
        {"points: none asked",
         kId,
         {info(2, 3)},
         on<Curve>([](Curve& f) { return read_points(f, 10, 0); }),
         "true 9 {}",
         {kInfoRequest},
         kOk},
        {"points: pointsPerRead 0 while points remain",
         kId,
         {info(0, 3)},
         on<Curve>([](Curve& f) { return read_points(f, 10, 2); }),
         "false 9 {}",
         {kInfoRequest},
         kOk},
        {"points: pointsPerRead 0 and none asked",
         kId,
         {info(0, 3)},
         on<Curve>([](Curve& f) { return read_points(f, 10, 0); }),
         "true 9 {}",
         {kInfoRequest},
         kOk},
        {"points: a count echo that differs keeps the earlier chunks",
         kId,
         {info(2, 3), points_reply(2, 2, 10), points_reply(1, 2, 12)},
         on<Curve>([](Curve& f) { return read_points(f, 10, 4); }),
         "false 7 {10:266,11:267}",
         {kInfoRequest, {2, position(10, 2)}, {2, position(12, 2)}},
         kOk},
        {"points: four chunk points need 20 bytes",
         kId,
         {info(4, 3), points_reply(4, 3, 0)},
         on<Curve>([](Curve& f) { return read_points(f, 0, 4); }),
         "false 9 {}",
         {kInfoRequest, {2, position(0, 4)}},
         kTooShort},
        {"points: three points in 16 bytes",
         kId,
         {info(3, 3), points_reply(3, 3, 0)},
         on<Curve>([](Curve& f) { return read_points(f, 0, 3); }),
         "true 7 {0:256,1:257,2:258}",
         {kInfoRequest, {2, position(0, 3)}},
         kOk},
        {"points: a failed info",
         kId,
         {kBusy},
         on<Curve>([](Curve& f) { return read_points(f, 0, 3); }),
         "false 9 {}",
         {kInfoRequest},
         ErrorCode::Hpp20Busy},
        {"points: no output",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.getAxisPoints(0, 0, 1, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"calculated value",
         kId,
         {reply({1, 2, 3, 4, 5})},
         on<Curve>(calculated),
         "true 1 515 1029",
         {{7, {0x02, 0x12, 0x34}}},
         kOk},
        {"calculated value: four bytes fail without a code of their own",
         kId,
         {reply({1, 2, 3, 4})},
         on<Curve>(calculated),
         "false 9 9 9",
         {{7, {0x02, 0x12, 0x34}}},
         kOk},
        {"calculated value: no output",
         kId,
         {reply({1, 2, 3, 4, 5})},
         on<Curve>([](Curve& f) { return show(f.getCalculatedValue(0x02, 0x1234, nullptr)); }),
         "true",
         {{7, {0x02, 0x12, 0x34}}},
         kOk},
    };
    run(rows);
}

TEST_F(Feature80A4AxisResponseCurveTest, UpdatesRunOneAtATimeAndWriteInChunks) {
    const std::vector<Row> rows = {
        {"a second start is refused until the axis is reset",
         kId,
         {kDone, kDone, kDone},
         on<Curve>([](Curve& f) {
             // A second startUpdate is refused without sending anything. The trace shows start 1
             // (function 3), reset 3 (function 6), then start 4 (function 3) again.
             const bool first = f.startUpdate(1);
             const bool second = f.startUpdate(2);
             const bool reset = f.resetAxis(3);
             return show(first, second, reset, f.startUpdate(4));
         }),
         "true false true true",
         {{3, {1}}, {6, {3}}, {3, {4}}},
         kOk},
        {"a failed start leaves the update in progress",
         kId,
         {kBusy, info(2, 3), kDone, reply({9, 0x01, 0x02})},
         on<Curve>([](Curve& f) {
             // A busy start still lets setAxisPoints and stopUpdate through, so the update counts
             // as begun even though the request failed.
             const bool start = f.startUpdate(1);
             const bool set = f.setAxisPoints(points(1));
             unsigned char first = 0;
             unsigned long second = 0;
             // Stop is function 5 with no params. The reply 09 01 02 gives first = 9 and second =
             // 0x0102 = 258.
             const bool stop = f.stopUpdate(&first, &second);
             return show(start, set, stop, first, second);
         }),
         "false true true 9 258",
         {{3, {1}}, kInfoRequest, {4, chunk(0, 1)}, {5, {}}},
         kOk},
        {"seven points in chunks of three",
         kId,
         {kDone, info(2, 3), kDone, kDone, kDone},
         on<Curve>([](Curve& f) {
             // A braced list evaluates its calls left to right, so the start is sent before the
             // points. At three points per write, seven points go as chunks of 3, 3 and 1.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(7))});
         }),
         "true true",
         {{3, {1}}, kInfoRequest, {4, chunk(0, 3)}, {4, chunk(3, 3)}, {4, chunk(6, 1)}},
         kOk},
        {"five points in one chunk, never split further",
         kId,
         {kDone, info(2, 5), kDone},
         on<Curve>([](Curve& f) {
             // Writes use only pointsPerWrite, so five points go in one chunk even though
             // pointsPerRead is 2.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(5))});
         }),
         "true true",
         {{3, {1}}, kInfoRequest, {4, chunk(0, 5)}},
         kOk},
        {"a failed chunk ends the write",
         kId,
         {kDone, info(2, 2), kDone, kBusy},
         on<Curve>([](Curve& f) {
             // At two points per write, the busy second chunk ends the write. No chunk for point 4
             // is sent.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(5))});
         }),
         "true false",
         {{3, {1}}, kInfoRequest, {4, chunk(0, 2)}, {4, chunk(2, 2)}},
         ErrorCode::Hpp20Busy},
        {"256 points",
         kId,
         {kDone, info(2, 3)},
         on<Curve>([](Curve& f) {
             // 256 points are refused after the info request, with no chunk sent and the error
             // code left at kOk.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(256))});
         }),
         "true false",
         {{3, {1}}, kInfoRequest},
         kOk},
        {"pointsPerWrite 0 while points remain",
         kId,
         {kDone, info(2, 0)},
         on<Curve>([](Curve& f) {
             // pointsPerWrite 0 with a point to send fails instead of looping. With no points the
             // same setup succeeds.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(1))});
         }),
         "true false",
         {{3, {1}}, kInfoRequest},
         kOk},
        {"pointsPerWrite 0 and no points",
         kId,
         {kDone, info(2, 0)},
         on<Curve>([](Curve& f) {
             return in_order({f.startUpdate(1), f.setAxisPoints({})});
         }),
         "true true",
         {{3, {1}}, kInfoRequest},
         kOk},
        {"a failed info",
         kId,
         {kDone, kBusy},
         on<Curve>([](Curve& f) {
             // A busy info answer fails the write before any chunk is sent.
             return in_order({f.startUpdate(1), f.setAxisPoints(points(1))});
         }),
         "true false",
         {{3, {1}}, kInfoRequest},
         ErrorCode::Hpp20Busy},
        {"points without an update",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.setAxisPoints(points(1))); }),
         "false",
         {},
         kUnchanged},
        {"stop without an update",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.stopUpdate(nullptr, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"a short stop reply ends the update all the same",
         kId,
         {kDone, reply({1, 2})},
         on<Curve>([](Curve& f) {
             // A two-byte stop reply fails as too short and leaves first at 7. The update still
             // ends: the second stopUpdate is refused without a request.
             const bool start = f.startUpdate(1);
             unsigned char first = 7;
             const bool stop = f.stopUpdate(&first, nullptr);
             return show(start, stop, first, f.stopUpdate(nullptr, nullptr));
         }),
         "true false 7 false",
         {{3, {1}}, {5, {}}},
         kTooShort},
        {"stop without outputs",
         kId,
         {kDone, kDone},
         on<Curve>([](Curve& f) {
             // With both outputs null, the stop succeeds on an empty answer.
             return in_order({f.startUpdate(1), f.stopUpdate(nullptr, nullptr)});
         }),
         "true true",
         {{3, {1}}, {5, {}}},
         kOk},
    };
    run(rows);
}

} // namespace feature80a4_test
