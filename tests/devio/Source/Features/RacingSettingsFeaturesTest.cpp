// The small racing features, one table: combined pedals, brake force, pedal status, axis mapping,
// dual clutch, centre spring, global damping, torque limit, operating range and force gains.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"
#include "devio/Source/Features/Feature80D0CombinedPedals.h"
#include "devio/Source/Features/Feature8127DualClutch.h"
#include "devio/Source/Features/Feature8131CenterSpring.h"
#include "devio/Source/Features/Feature8132AxisMapping.h"
#include "devio/Source/Features/Feature8133GlobalDamping.h"
#include "devio/Source/Features/Feature8134BrakeForce.h"
#include "devio/Source/Features/Feature8135PedalStatus.h"
#include "devio/Source/Features/Feature8136TorqueLimit.h"
#include "devio/Source/Features/Feature8138OperatingRange.h"
#include "devio/Source/Features/Feature8139Quavera.h"

namespace racing_settings_features_test {

using namespace racingtest;
using devio::Cached;
using devio::ErrorCode;

// Feature ids of the features under test; each row and event table builds a fresh feature for one
// of them over the scripted device.
constexpr std::uint16_t kPedals = 0x80D0;
constexpr std::uint16_t kClutch = 0x8127;
constexpr std::uint16_t kSpring = 0x8131;
constexpr std::uint16_t kMapping = 0x8132;
constexpr std::uint16_t kDamping = 0x8133;
constexpr std::uint16_t kBrake = 0x8134;
constexpr std::uint16_t kStatus = 0x8135;
constexpr std::uint16_t kTorque = 0x8136;
constexpr std::uint16_t kRange = 0x8138;
constexpr std::uint16_t kGains = 0x8139;

// The ports as "first second ..." behind the result.
std::string ports(bool result, const std::vector<devio::IIFeature8135PedalStatus::PortInfo>& list) {
    // Prints the result, then each port's two fields, so the row's text shows whether the list was
    // filled, kept or left empty.
    std::string out = show(result);
    for (const auto& port : list) {
        out += ' ';
        out += show(port.first, port.second);
    }
    return out;
}

// A 16-byte reply whose byte 0 is the port count and whose other bytes are 0xA5 (165). n ports
// need 1 + 2n bytes, so 7 ports (15 bytes) fit and 8 ports (17 bytes) do not.
Bytes count_then_fill(Byte count) {
    Bytes reply(16, 0xA5);
    reply[0] = count;
    return reply;
}

// Runs the rows and event tables of RacingFeatureTest over the scripted device.
class RacingSettingsFeaturesTest : public RacingFeatureTest {};

TEST_F(RacingSettingsFeaturesTest, OperationsSendTheirBytesAndDecodeOnlyWhatTheReplyHolds) {
    using Pedals = devio::Feature80D0CombinedPedals;
    using Brake = devio::Feature8134BrakeForce;
    using Status = devio::Feature8135PedalStatus;
    using Mapping = devio::Feature8132AxisMapping;
    using Clutch = devio::Feature8127DualClutch;
    using Spring = devio::Feature8131CenterSpring;
    using Damping = devio::Feature8133GlobalDamping;
    using Torque = devio::Feature8136TorqueLimit;
    using Range = devio::Feature8138OperatingRange;
    using Gains = devio::Feature8139Quavera;

    // Rows with no request and kUnchanged pass a null output, which the call refuses before
    // sending, so the sentinel stays. For 0x80D0, bit 0 of byte 0 is the mode: 0x03 reads true and
    // 0x02 false. An empty reply gives false with kTooShort, and the setter sends function 1 with
    // {0x01}. Rows recorded kOk that still return false failed in decoding after a successful
    // request, which leaves the success code in place.
    const std::vector<Row>
        rows =
            {
                // 0x80D0: the mode is the result.
                {"pedals: bit 0 set",
                 kPedals,
                 {reply({0x03, 0, 0})},
                 on<Pedals>([](Pedals& f) { return show(f.getCombinedPedals()); }),
                 "true",
                 {{0, {}}},
                 kOk},
                {"pedals: bit 0 clear",
                 kPedals,
                 {reply({0x02, 0, 0})},
                 on<Pedals>([](Pedals& f) { return show(f.getCombinedPedals()); }),
                 "false",
                 {{0, {}}},
                 kOk},
                {"pedals: empty reply",
                 kPedals,
                 {reply({})},
                 on<Pedals>([](Pedals& f) { return show(f.getCombinedPedals()); }),
                 "false",
                 {{0, {}}},
                 kTooShort},
                {"pedals: failed request",
                 kPedals,
                 {kBusy},
                 on<Pedals>([](Pedals& f) { return show(f.getCombinedPedals()); }),
                 "false",
                 {{0, {}}},
                 ErrorCode::Hpp20Busy},
                {"pedals: set",
                 kPedals,
                 {kDone},
                 on<Pedals>([](Pedals& f) { return show(f.setCombinedPedals(true)); }),
                 "true",
                 {{1, {0x01}}},
                 kOk},
                // 0x8134: bytes the answer lacks read as 0.
                {"brake: info",
                 kBrake,
                 {reply({0x2A, 0, 0})},
                 on<Brake>([](Brake& f) {
                     // Outputs start at 7, so one left unwritten still shows. Function 0 puts
                     // reply byte 0, 0x2A, out as 42.
                     unsigned char u8 = 7;
                     return show(f.GetInfo(&u8), u8);
                 }),
                 "true 42",
                 {{0, {}}},
                 kOk},
                {"brake: info without output",
                 kBrake,
                 {kDone},
                 on<Brake>([](Brake& f) { return show(f.GetInfo(nullptr)); }),
                 "true",
                 {{0, {}}},
                 kOk},
                {"brake: load point",
                 kBrake,
                 {reply({0x01, 0x2C, 0})},
                 on<Brake>([](Brake& f) {
                     // Function 1 reads bytes 0-1 big-endian: 0x012C = 300. The setter sends
                     // function 2 with 0x1234 split high byte first.
                     unsigned short u16 = 7;
                     return show(f.GetMaxLoadPoint(&u16), u16);
                 }),
                 "true 300",
                 {{1, {}}},
                 kOk},
                {"brake: load point without output",
                 kBrake,
                 {reply({0x01, 0x2C, 0})},
                 on<Brake>([](Brake& f) { return show(f.GetMaxLoadPoint(nullptr)); }),
                 "true",
                 {{1, {}}},
                 kOk},
                {"brake: set",
                 kBrake,
                 {kDone},
                 on<Brake>([](Brake& f) { return show(f.SetMaxLoadPoint(0x1234)); }),
                 "true",
                 {{2, {0x12, 0x34}}},
                 kOk},
                // 0x8135: 1 + 2n bytes.
                {"status: two ports",
                 kStatus,
                 {reply({2, 1, 2, 3, 4})},
                 on<Status>([](Status& f) {
                     // Reply {2, 1, 2, 3, 4} holds count 2, then the pairs (1, 2) and (3, 4). The
                     // {9, 9} already in the list is gone from the result.
                     std::vector<devio::IIFeature8135PedalStatus::PortInfo> list{{9, 9}};
                     return ports(f.getPedalStatus(&list), list);
                 }),
                 "true 1 2 3 4",
                 {{0, {}}},
                 kOk},
                {"status: seven ports fill 16 bytes",
                 kStatus,
                 {reply(count_then_fill(7))},
                 on<Status>([](Status& f) {
                     // Seven ports need 1 + 14 = 15 of the 16 bytes, so fourteen 165s come out.
                     std::vector<devio::IIFeature8135PedalStatus::PortInfo> list;
                     return ports(f.getPedalStatus(&list), list);
                 }),
                 "true 165 165 165 165 165 165 165 165 165 165 165 165 165 165",
                 {{0, {}}},
                 kOk},
                {"status: eight ports need 17 bytes",
                 kStatus,
                 {reply(count_then_fill(8))},
                 on<Status>([](Status& f) {
                     // Eight ports would need 17 bytes. The call returns false, the list keeps {9,
                     // 9}, and the record stays the successful request's kOk.
                     std::vector<devio::IIFeature8135PedalStatus::PortInfo> list{{9, 9}};
                     return ports(f.getPedalStatus(&list), list);
                 }),
                 "false 9 9",
                 {{0, {}}},
                 kOk},
                {"status: two ports need five bytes",
                 kStatus,
                 {reply({2, 1, 2, 3})},
                 on<Status>([](Status& f) {
                     // A count of 2 needs five bytes but only four arrived: false, nothing added
                     // and no error code.
                     std::vector<devio::IIFeature8135PedalStatus::PortInfo> list;
                     return ports(f.getPedalStatus(&list), list);
                 }),
                 "false",
                 {{0, {}}},
                 kOk},
                {"status: no list",
                 kStatus,
                 {},
                 on<Status>([](Status& f) { return show(f.getPedalStatus(nullptr)); }),
                 "false",
                 {},
                 kUnchanged},
                // 0x8132: fields 3 and 4 crossed.
                {"mapping: info from the cache",
                 kMapping,
                 {reply({0x09, 0, 0})},
                 on<Mapping>([](Mapping& f) {
                     // Function 0 of 0x8132 goes out as a cached request, and byte 0 gives 9.
                     unsigned char u8 = 7;
                     return show(f.getInfo(&u8), u8);
                 }),
                 "true 9",
                 {{0, {}, Cached::Yes}},
                 kOk},
                {"mapping: axis info",
                 kMapping,
                 {reply({1, 2, 3, 4, 5, 6})},
                 on<Mapping>([](Mapping& f) {
                     // From reply {1, 2, 3, 4, 5, 6}, value1 = 1 and value2 = 2 come from bytes 0
                     // and 1. value3 = 4, value4 = 3, and value5 = 0x0506 = 1286 from bytes 4-5
                     // big-endian. Axis 7 is the only parameter sent.
                     devio::IIFeature8132AxisMapping::AxisInfo info;
                     const bool result = f.getAxisInfo(7, &info);
                     return show(result, info.value1, info.value2, info.value3, info.value4, info.value5);
                 }),
                 "true 1 2 4 3 1286",
                 {{1, {7}}},
                 kOk},
                {"mapping: axis info of five bytes",
                 kMapping,
                 {reply({1, 2, 3, 4, 5})},
                 on<Mapping>([](Mapping& f) {
                     // Five of the six bytes getAxisInfo reads make it fail as too short, and
                     // value1 keeps its 9.
                     devio::IIFeature8132AxisMapping::AxisInfo info;
                     info.value1 = 9;
                     const bool result = f.getAxisInfo(7, &info);
                     return show(result, info.value1);
                 }),
                 "false 9",
                 {{1, {7}}},
                 kTooShort},
                {"mapping: report axis from byte 1",
                 kMapping,
                 {reply({0x07, 0x02, 0})},
                 on<Mapping>([](Mapping& f) {
                     // Byte 1 is the result, so 0x02 comes out and byte 0 goes unused. The setter
                     // in the next row sends function 3 with the axis, then the report axis.
                     unsigned char u8 = 7;
                     return show(f.getReportAxis(3, &u8), u8);
                 }),
                 "true 2",
                 {{2, {3}}},
                 kOk},
                {"mapping: set report axis",
                 kMapping,
                 {kDone},
                 on<Mapping>([](Mapping& f) { return show(f.setReportAxis(1, 4)); }),
                 "true",
                 {{3, {1, 4}}},
                 kOk},
                {"mapping: no output",
                 kMapping,
                 {},
                 on<Mapping>([](Mapping& f) { return show(f.getReportAxis(3, nullptr)); }),
                 "false",
                 {},
                 kUnchanged},
                // 0x8127: short replies zero-filled to 4.
                {"clutch: info",
                 kClutch,
                 {reply({0x05, 0, 0})},
                 on<Clutch>([](Clutch& f) {
                     // Function 0 puts byte 0 out as the info value 5.
                     int value = 7;
                     return show(f.GetInfo(&value), value);
                 }),
                 "true 5",
                 {{0, {}}},
                 kOk},
                {"clutch: usage",
                 kClutch,
                 {reply({0x00, 0x09, 0x00, 0x01})},
                 on<Clutch>([](Clutch& f) {
                     // Only the button's low byte 0x03 is sent. The four reply bytes form a
                     // big-endian int, 0x00090001 = 589825.
                     int value = 7;
                     return show(f.GetButtonUsage(0x103, &value), value);
                 }),
                 "true 589825",
                 {{1, {0x03}}},
                 kOk},
                {"clutch: usage negative",
                 kClutch,
                 {reply({0xFF, 0xFF, 0xFF, 0xFE})},
                 on<Clutch>([](Clutch& f) {
                     // The four bytes 0xFFFFFFFE read as the signed int -2.
                     int value = 7;
                     return show(f.GetButtonUsage(1, &value), value);
                 }),
                 "true -2",
                 {{1, {0x01}}},
                 kOk},
                {"clutch: usage of three bytes",
                 kClutch,
                 {reply({0x12, 0x34, 0x56})},
                 on<Clutch>([](Clutch& f) {
                     // Three bytes are zero-filled to four before decoding: 0x12345600 =
                     // 305419776.
                     int value = 7;
                     return show(f.GetButtonUsage(1, &value), value);
                 }),
                 "true 305419776",
                 {{1, {0x01}}},
                 kOk},
                {"clutch: usage without output",
                 kClutch,
                 {kDone},
                 on<Clutch>([](Clutch& f) { return show(f.GetButtonUsage(2, nullptr)); }),
                 "true",
                 {{1, {0x02}}},
                 kOk},
                {"clutch: settings",
                 kClutch,
                 {reply({0x02, 0x40, 0x7F, 0x00})},
                 on<Clutch>([](Clutch& f) {
                     // Function 2 sends four zero bytes. From reply {0x02, 0x40, 0x7F, 0x00}, byte
                     // 0 gives flag0 true, bytes 1 and 2 give 64 and 127, and byte 3 gives flag3
                     // false.
                     bool flag0 = false;
                     bool flag3 = true;
                     int value1 = 0;
                     int value2 = 0;
                     const bool result = f.GetSettings(&flag0, &value1, &value2, &flag3);
                     return show(result, flag0, value1, value2, flag3);
                 }),
                 "true true 64 127 false",
                 {{2, {0, 0, 0, 0}}},
                 kOk},
                {"clutch: settings of three bytes",
                 kClutch,
                 {reply({0x01, 0x02, 0x03})},
                 on<Clutch>([](Clutch& f) {
                     // Null outputs are skipped. With three bytes the missing byte 3 reads as 0,
                     // so flag3 turns from true to false.
                     bool flag3 = true;
                     const bool result = f.GetSettings(nullptr, nullptr, nullptr, &flag3);
                     return show(result, flag3);
                 }),
                 "true false",
                 {{2, {0, 0, 0, 0}}},
                 kOk},
                {"clutch: settings failed",
                 kClutch,
                 {kBusy},
                 on<Clutch>([](Clutch& f) {
                     // On a failed request value keeps its 7 and the record is the device's
                     // Hpp20Busy. The next row's setter sends 0x01 for true, only the low byte
                     // 0x50 of 0x150, then 0x03 and 0x00.
                     int value = 7;
                     const bool result = f.GetSettings(nullptr, &value, nullptr, nullptr);
                     return show(result, value);
                 }),
                 "false 7",
                 {{2, {0, 0, 0, 0}}},
                 ErrorCode::Hpp20Busy},
                {"clutch: set",
                 kClutch,
                 {kDone},
                 on<Clutch>([](Clutch& f) { return show(f.SetSettings(true, 0x150, 3, false)); }),
                 "true",
                 {{3, {0x01, 0x50, 0x03, 0x00}}},
                 kOk},
                // 0x8131: only its getter tests two bytes.
                {"spring: get",
                 kSpring,
                 {reply({0x01, 0xF4, 0})},
                 on<Spring>([](Spring& f) {
                     // Function 0 reads bytes 0-1 big-endian: 0x01F4 = 500.
                     unsigned short u16 = 7;
                     return show(f.getCenterSpring(&u16), u16);
                 }),
                 "true 500",
                 {{0, {}}},
                 kOk},
                {"spring: one byte",
                 kSpring,
                 {reply({0x01})},
                 on<Spring>([](Spring& f) {
                     // One byte fails as too short and leaves the output at 7. The setter rows
                     // then send function 1 with 0xABCD high byte first.
                     unsigned short u16 = 7;
                     return show(f.getCenterSpring(&u16), u16);
                 }),
                 "false 7",
                 {{0, {}}},
                 kTooShort},
                {"spring: no output",
                 kSpring,
                 {reply({0x01, 0x02, 0})},
                 on<Spring>([](Spring& f) { return show(f.getCenterSpring(nullptr)); }),
                 "true",
                 {{0, {}}},
                 kOk},
                {"spring: set",
                 kSpring,
                 {kDone},
                 on<Spring>([](Spring& f) { return show(f.setCenterSpring(0xABCD)); }),
                 "true",
                 {{1, {0xAB, 0xCD}}},
                 kOk},
                // 0x8133: no length test; a null output is refused.
                {"damping: get",
                 kDamping,
                 {reply({0xFF, 0xFF, 0})},
                 on<Damping>(
                     [](Damping& f) {
                         // Bytes 0-1 big-endian: 0xFFFF = 65535. Setting 0 sends function 1 with
                         // two zero bytes.
                         unsigned short u16 = 7;
                         return show(f.getGlobalDamping(&u16), u16);
                     }),
                 "true 65535",
                 {{0, {}}},
                 kOk},
                {"damping: no output",
                 kDamping,
                 {},
                 on<Damping>([](Damping& f) { return show(f.getGlobalDamping(nullptr)); }),
                 "false",
                 {},
                 kUnchanged},
                {"damping: set",
                 kDamping,
                 {kDone},
                 on<Damping>([](Damping& f) { return show(f.setGlobalDamping(0)); }),
                 "true",
                 {{1, {0x00, 0x00}}},
                 kOk},
                // 0x8136: minimums 1 and 2.
                {"torque: info",
                 kTorque,
                 {reply({0x03, 0, 0})},
                 on<Torque>(
                     [](Torque& f) {
                         // Function 0 puts byte 0x03 out as 3.
                         unsigned char u8 = 7;
                         return show(f.getInfo(&u8), u8);
                     }),
                 "true 3",
                 {{0, {}}},
                 kOk},
                {"torque: info empty",
                 kTorque,
                 {reply({})},
                 on<Torque>(
                     [](Torque& f) {
                         // An empty reply fails with kTooShort and leaves the output at 7.
                         unsigned char u8 = 7;
                         return show(f.getInfo(&u8), u8);
                     }),
                 "false 7",
                 {{0, {}}},
                 kTooShort},
                {"torque: info without output",
                 kTorque,
                 {reply({0x03, 0, 0})},
                 on<Torque>([](Torque& f) { return show(f.getInfo(nullptr)); }),
                 "true",
                 {{0, {}}},
                 kOk},
                {"torque: limit",
                 kTorque,
                 {reply({0x01, 0x2C, 0})},
                 on<Torque>(
                     [](Torque& f) {
                         // Function 1 reads 0x012C = 300.
                         unsigned short u16 = 7;
                         return show(f.getTorqueLimit(&u16), u16);
                     }),
                 "true 300",
                 {{1, {}}},
                 kOk},
                {"torque: limit of one byte",
                 kTorque,
                 {reply({0x01})},
                 on<Torque>(
                     [](Torque& f) {
                         // One byte fails the limit read and leaves 7. The setter sends function 2
                         // with 0x12, 0x34.
                         unsigned short u16 = 7;
                         return show(f.getTorqueLimit(&u16), u16);
                     }),
                 "false 7",
                 {{1, {}}},
                 kTooShort},
                {"torque: set",
                 kTorque,
                 {kDone},
                 on<Torque>([](Torque& f) { return show(f.setTorqueLimit(0x1234)); }),
                 "true",
                 {{2, {0x12, 0x34}}},
                 kOk},
                // 0x8138: minimums 6 and 2; the bounds checked through getInfo.
                {"range: info",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0x00, 0x01})},
                 on<Range>([](Range& f) {
                     // Cached function 0 gives three big-endian values: 0x0028 = 40, 0x0384 = 900
                     // and 0x0001 = 1. The set rows below check against these bounds. 40 and 900
                     // pass and go out with function 2. 39 and 901 are refused after the read,
                     // with no function-2 request and the record still kOk. A failing read refuses
                     // with Hpp20Busy.
                     unsigned short lower = 0;
                     unsigned short upper = 0;
                     unsigned short third = 0;
                     const bool result = f.getInfo(&lower, &upper, &third);
                     return show(result, lower, upper, third);
                 }),
                 "true 40 900 1",
                 {{0, {}, Cached::Yes}},
                 kOk},
                {"range: info of five bytes",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0x00})},
                 on<Range>([](Range& f) {
                     // Five of the six bytes give false with kTooShort, and the lower output keeps
                     // 7.
                     unsigned short u16 = 7;
                     return show(f.getInfo(&u16, nullptr, nullptr), u16);
                 }),
                 "false 7",
                 {{0, {}, Cached::Yes}},
                 kTooShort},
                {"range: get",
                 kRange,
                 {reply({0x03, 0x84, 0})},
                 on<Range>(
                     [](Range& f) {
                         // Function 1 gives the current range, 0x0384 = 900.
                         unsigned short u16 = 7;
                         return show(f.getOperatingRange(&u16), u16);
                     }),
                 "true 900",
                 {{1, {}}},
                 kOk},
                {"range: get one byte",
                 kRange,
                 {reply({0x03})},
                 on<Range>(
                     [](Range& f) {
                         // One byte fails with kTooShort and leaves 7. The next row has no output
                         // and sends nothing.
                         unsigned short u16 = 7;
                         return show(f.getOperatingRange(&u16), u16);
                     }),
                 "false 7",
                 {{1, {}}},
                 kTooShort},
                {"range: get without output",
                 kRange,
                 {},
                 on<Range>([](Range& f) { return show(f.getOperatingRange(nullptr)); }),
                 "false",
                 {},
                 kUnchanged},
                {"range: set the lower bound",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0, 0}), kDone},
                 on<Range>([](Range& f) { return show(f.setOperatingRange(40)); }),
                 "true",
                 {{0, {}, Cached::Yes}, {2, {0x00, 0x28}}},
                 kOk},
                {"range: set the upper bound",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0, 0}), kDone},
                 on<Range>([](Range& f) { return show(f.setOperatingRange(900)); }),
                 "true",
                 {{0, {}, Cached::Yes}, {2, {0x03, 0x84}}},
                 kOk},
                {"range: set below",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0, 0})},
                 on<Range>([](Range& f) { return show(f.setOperatingRange(39)); }),
                 "false",
                 {{0, {}, Cached::Yes}},
                 kOk},
                {"range: set above",
                 kRange,
                 {reply({0x00, 0x28, 0x03, 0x84, 0, 0})},
                 on<Range>([](Range& f) { return show(f.setOperatingRange(901)); }),
                 "false",
                 {{0, {}, Cached::Yes}},
                 kOk},
                {"range: bounds unreadable",
                 kRange,
                 {kBusy},
                 on<Range>([](Range& f) { return show(f.setOperatingRange(40)); }),
                 "false",
                 {{0, {}, Cached::Yes}},
                 ErrorCode::Hpp20Busy},
                // 0x8139: getters need two bytes.
                {"gains: KF unsigned",
                 kGains,
                 {reply({0x80, 0x00, 0})},
                 on<Gains>(
                     [](Gains& f) {
                         // KF comes from function 0 as an unsigned value, so 0x8000 reads 32768,
                         // not a negative number.
                         unsigned short u16 = 7;
                         return show(f.getGainKF(&u16), u16);
                     }),
                 "true 32768",
                 {{0, {}}},
                 kOk},
                {"gains: KF of one byte",
                 kGains,
                 {reply({0x80})},
                 on<Gains>(
                     [](Gains& f) {
                         // One byte fails as too short and the output keeps 7.
                         unsigned short u16 = 7;
                         return show(f.getGainKF(&u16), u16);
                     }),
                 "false 7",
                 {{0, {}}},
                 kTooShort},
                {"gains: QV",
                 kGains,
                 {reply({0x00, 0x64, 0})},
                 on<Gains>(
                     [](Gains& f) {
                         // QV is read with function 2: 0x0064 = 100. Its setter uses function 3,
                         // and the KF setter uses function 1.
                         unsigned short u16 = 7;
                         return show(f.getGainQV(&u16), u16);
                     }),
                 "true 100",
                 {{2, {}}},
                 kOk},
                {"gains: QV without output",
                 kGains,
                 {},
                 on<Gains>([](Gains& f) { return show(f.getGainQV(nullptr)); }),
                 "false",
                 {},
                 kUnchanged},
                {"gains: set KF",
                 kGains,
                 {kDone},
                 on<Gains>([](Gains& f) { return show(f.setGainKF(0xFFFF)); }),
                 "true",
                 {{1, {0xFF, 0xFF}}},
                 kOk},
                {"gains: set QV",
                 kGains,
                 {kDone},
                 on<Gains>([](Gains& f) { return show(f.setGainQV(0x0102)); }),
                 "true",
                 {{3, {0x01, 0x02}}},
                 kOk},
            };
    // For each row, run builds a fresh feature, queues the answers and puts the sentinel in the
    // record. It then compares the outcome, the record and the requests sent.
    run(rows);
}

// Each log joins EventLog's record to one feature's event interface. Interface is the Producer
// type that runEvents casts the feature to before subscribing.
struct PedalsLog : EventLog, devio::IIFeature80D0CombinedPedals::Event {
    using Interface = devio::IIFeature80D0CombinedPedals::Event;
    void onCombinedPedalsChanged(bool combined) override { add("onCombinedPedalsChanged", combined); }
};
struct BrakeLog : EventLog, devio::IIFeature8134BrakeForce::Event {
    using Interface = devio::IIFeature8134BrakeForce::Event;
    void OnMaxLoadPointChanged(unsigned short value) override { add("OnMaxLoadPointChanged", value); }
};
struct MappingLog : EventLog, devio::IIFeature8132AxisMapping::Event {
    using Interface = devio::IIFeature8132AxisMapping::Event;
    void OnReportAxisUpdated(unsigned char axis, unsigned char reportAxis) override {
        add("OnReportAxisUpdated", axis, reportAxis);
    }
};
// 0x8127 delivers through its Report interface, and the state enum prints by its value.
struct ClutchLog : EventLog, devio::IIFeature8127DualClutch::Report {
    using Interface = devio::IIFeature8127DualClutch::Report;
    void OnSettingsChanged(bool flag0, int value1, int value2, bool flag3,
                           devio::IIFeature8127DualClutch::DualClutchState state, bool flag5) override {
        add("OnSettingsChanged", flag0, value1, value2, flag3, state, flag5);
    }
};
struct SpringLog : EventLog, devio::IIFeature8131CenterSpring::Event {
    using Interface = devio::IIFeature8131CenterSpring::Event;
    void onCenterSpringUpdated(unsigned short value) override { add("onCenterSpringUpdated", value); }
};
struct DampingLog : EventLog, devio::IIFeature8133GlobalDamping::Event {
    using Interface = devio::IIFeature8133GlobalDamping::Event;
    void OnGlobalDampingUpdated(unsigned short value) override { add("OnGlobalDampingUpdated", value); }
};
struct TorqueLog : EventLog, devio::IIFeature8136TorqueLimit::Event {
    using Interface = devio::IIFeature8136TorqueLimit::Event;
    void onTorqueLimitUpdated(unsigned short value) override { add("onTorqueLimitUpdated", value); }
};
struct RangeLog : EventLog, devio::IIFeature8138OperatingRange::Event {
    using Interface = devio::IIFeature8138OperatingRange::Event;
    void operatingRangeUpdated(unsigned short value) override { add("operatingRangeUpdated", value); }
};
struct GainsLog : EventLog, devio::IIFeature8139Quavera::Event {
    using Interface = devio::IIFeature8139Quavera::Event;
    void onGainKFUpdated(unsigned short value) override { add("onGainKFUpdated", value); }
    void onGainQVUpdated(unsigned short value) override { add("onGainQVUpdated", value); }
};

// The events of one 16-bit value: function 0 with two bytes, nothing else.
std::vector<EventRow> value_events(const std::string& job, const std::string& method) {
    // 0x1234 prints as 4660. A payload on function 1 or of one byte raises no event, so runEvents
    // then expects no job and leaves the job name unused.
    return {
        {"the value", 0, {0x12, 0x34}, job, method + " 4660"},
        {"another function", 1, {0x12, 0x34}, job, ""},
        {"one byte", 0, {0x12}, job, ""},
    };
}

// Each table feeds notifications straight to onFeatureReport and checks both subscribers and the
// executor's job names. The names differ from feature to feature in case and prefix, and are
// checked exactly as each feature gives them.
TEST_F(RacingSettingsFeaturesTest, NotificationsBecomeEventsUnderTheirJobNames) {
    // Bit 0 of the single byte is the state: 0x02 gives off and 0x03 gives on. Function 1 or an
    // empty payload gives nothing.
    runEvents<devio::Feature80D0CombinedPedals, PedalsLog>(
        kPedals, {
                     {"off",
                      0,
                      {0x02},
                      "IFeature80D0CombinedPedals::Event::onCombinedPedalsChanged",
                      "onCombinedPedalsChanged false"},
                     {"on",
                      0,
                      {0x03},
                      "IFeature80D0CombinedPedals::Event::onCombinedPedalsChanged",
                      "onCombinedPedalsChanged true"},
                     {"another function", 1, {0x01}, "", ""},
                     {"empty", 0, {}, "", ""},
                 });
    // Two bytes big-endian give 0x012C = 300; one byte or function 1 gives nothing.
    runEvents<devio::Feature8134BrakeForce, BrakeLog>(
        kBrake, {
                    {"load point",
                     0,
                     {0x01, 0x2C},
                     "IFeature8134BrakeForce::Report::OnMaxLoadPointChanged",
                     "OnMaxLoadPointChanged 300"},
                    {"one byte", 0, {0x01}, "", ""},
                    {"another function", 1, {0x01, 0x2C}, "", ""},
                });
    // Two bytes give axis 1 and report axis 4, in that order.
    runEvents<devio::Feature8132AxisMapping, MappingLog>(
        kMapping, {
                      {"report axis",
                       0,
                       {0x01, 0x04},
                       "IFeature8132AxisMapping::Report::OnReportAxisUpdated",
                       "OnReportAxisUpdated 1 4"},
                      {"another function", 1, {0x01, 0x04}, "", ""},
                      {"one byte", 0, {0x01}, "", ""},
                  });
    // Six bytes give flag0 from 0x01, 32 and 48 from 0x20 and 0x30, flag3 false, state 2, and
    // flag5 true from 0x05. With four bytes the state and flag5 read 0, and three bytes raise no
    // event.
    runEvents<devio::Feature8127DualClutch, ClutchLog>(
        kClutch, {
                     {"settings",
                      0,
                      {0x01, 0x20, 0x30, 0x00, 0x02, 0x05},
                      "feature8127dualclutch::report::OnSettingsChanged",
                      "OnSettingsChanged true 32 48 false 2 true"},
                     {"four bytes: state and flag 5 read 0",
                      0,
                      {0x01, 0x02, 0x03, 0x04},
                      "feature8127dualclutch::report::OnSettingsChanged",
                      "OnSettingsChanged true 2 3 true 0 false"},
                     {"three bytes", 0, {0x01, 0x02, 0x03}, "", ""},
                     {"another function", 1, {0x01, 0x20, 0x30, 0x00}, "", ""},
                 });
    // The one-value features share value_events; only the job name and the method differ.
    runEvents<devio::Feature8131CenterSpring, SpringLog>(
        kSpring,
        value_events("feature8131CenterSpring::Event::onCenterSpringUpdated", "onCenterSpringUpdated"));
    runEvents<devio::Feature8133GlobalDamping, DampingLog>(
        kDamping,
        value_events("IFeature8133GlobalDamping::Report::OnGlobalDampingUpdated", "OnGlobalDampingUpdated"));
    runEvents<devio::Feature8136TorqueLimit, TorqueLog>(
        kTorque, value_events("feature8136TorqueLimit::Event::onTorqueLimitUpdated", "onTorqueLimitUpdated"));
    runEvents<devio::Feature8138OperatingRange, RangeLog>(
        kRange,
        value_events("feature8138OperatingRange::report::operatingRangeUpdated", "operatingRangeUpdated"));
    // Function 0 reports KF and function 1 reports QV, each as a two-byte value (0x0064 = 100).
    // Function 2 and a one-byte payload raise nothing.
    runEvents<devio::Feature8139Quavera, GainsLog>(
        kGains,
        {
            {"KF", 0, {0x00, 0x64}, "feature8139Quavera::report::onGainKFUpdated", "onGainKFUpdated 100"},
            {"QV", 1, {0x00, 0x64}, "feature8139Quavera::report::onGainQVUpdated", "onGainQVUpdated 100"},
            {"function 2", 2, {0x00, 0x64}, "", ""},
            {"one byte", 0, {0x01}, "", ""},
        });
}

} // namespace racing_settings_features_test
