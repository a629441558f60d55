// The legacy axis curve: int arguments sent as their low bits, replies read only as far as they go.

#include "devio/Source/Features/Feature80A3LegacyAxisResponseCurve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace feature80a3_test {

using namespace racingtest;
using devio::ErrorCode;
using Curve = devio::Feature80A3LegacyAxisResponseCurve;

constexpr std::uint16_t kId = 0x80A3;

// Calls GetAxisInfo with every output preset to 9, so a failure shows as "false 9 9 9 9". Axis
// 0x102 goes out as its low byte 02 only.
std::string axis_info(Curve& f) {
    int first = 9;
    int second = 9;
    int third = 9;
    // On the reply 12 34 FF FE 09 A5, the outputs are 0x1234 = 4660, 0xFFFE = 65534, the byte 09 =
    // 9, and properties.value 0xA5 = 165.
    Curve::axis_properties properties{9};
    const bool result = f.GetAxisInfo(0x102, &first, &second, &third, &properties);
    return show(result, first, second, third, properties.value);
}

std::string parameters(Curve& f) {
    // The flag starts true, so a printed false can only come from the reply. Bit 0 of byte 3 sets
    // the flag: FF yields true and FE yields false. Axis 0x103 is sent as 03.
    Curve::axis_parameters out{9, 9, 9, true};
    const bool result = f.GetAxisParameters(0x103, &out);
    return show(result, out.parameter1, out.parameter2, out.parameter3, out.flag);
}

// The value comes from byte 0 alone, so the reply C8 01 02 yields 200.
std::string info(Curve& f) {
    int value = 9;
    const bool result = f.GetInfo(&value);
    return show(result, value);
}

// 0x1FF is sent as its low byte FF, and 0x12345 as its low 16 bits big-endian, 23 45. The reply AB
// CD is read as 0xABCD = 43981.
std::string calculated(Curve& f) {
    int value = 9;
    const bool result = f.GetCalculatedValue(0x1FF, 0x12345, &value);
    return show(result, value);
}

class Feature80A3LegacyAxisResponseCurveTest : public RacingFeatureTest {};

TEST_F(Feature80A3LegacyAxisResponseCurveTest, OperationsSendLowBitsAndReadOnlyWhatTheReplyHolds) {
    // Each row gives a case name, the feature, the scripted answers in order, the call, its
    // expected "result outputs" text, the expected requests as function and params, and the
    // expected error code. Rows with no answers and no requests check that a null output fails
    // before anything is sent.
    const std::vector<Row> rows = {
        {"info", kId, {reply({0xC8, 1, 2})}, on<Curve>(info), "true 200", {{0, {}}}, kOk},
        {"info: empty reply", kId, {reply({})}, on<Curve>(info), "false 9", {{0, {}}}, kTooShort},
        {"info: failed request", kId, {kBusy}, on<Curve>(info), "false 9", {{0, {}}}, ErrorCode::Hpp20Busy},
        {"info: no output",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.GetInfo(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"axis info: the axis's low byte, two 16-bit values, a byte and the properties",
         kId,
         {reply({0x12, 0x34, 0xFF, 0xFE, 0x09, 0xA5})},
         on<Curve>(axis_info),
         "true 4660 65534 9 165",
         {{1, {0x02}}},
         kOk},
        {"axis info: five bytes",
         kId,
         {reply({1, 2, 3, 4, 5})},
         on<Curve>(axis_info),
         "false 9 9 9 9",
         {{1, {0x02}}},
         kTooShort},
        {"axis info: a missing output",
         kId,
         {},
         on<Curve>([](Curve& f) {
             // One int serves all three int outputs. Only the null properties pointer decides this
             // case.
             int value = 0;
             return show(f.GetAxisInfo(1, &value, &value, &value, nullptr));
         }),
         "false",
         {},
         kUnchanged},
        {"parameters: flag from bit 0",
         kId,
         {reply({1, 2, 3, 0xFF})},
         on<Curve>(parameters),
         "true 1 2 3 true",
         {{2, {0x03}}},
         kOk},
        {"parameters: other bits are no flag",
         kId,
         {reply({0xFF, 0, 7, 0xFE})},
         on<Curve>(parameters),
         "true 255 0 7 false",
         {{2, {0x03}}},
         kOk},
        {"parameters: three bytes",
         kId,
         {reply({1, 2, 3})},
         on<Curve>(parameters),
         "false 9 9 9 true",
         {{2, {0x03}}},
         kTooShort},
        {"parameters: no output",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.GetAxisParameters(0, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set parameters: each field's low byte",
         kId,
         {kDone},
         on<Curve>([](Curve& f) {
             // 300 is 0x12C, so only 2C is sent. Axis 0x101 goes out as 01, and true goes out as
             // 01 after the two small fields.
             return show(f.SetAxisParameters(0x101, {300, 1, 2, true}));
         }),
         "true",
         {{3, {0x01, 0x2C, 0x01, 0x02, 0x01}}},
         kOk},
        {"set parameters: failed request",
         kId,
         {kBusy},
         on<Curve>([](Curve& f) {
             // A busy answer still leaves the five zero bytes in the request trace, and sets the
             // error code to Hpp20Busy.
             return show(f.SetAxisParameters(0, {0, 0, 0, false}));
         }),
         "false",
         {{3, {0x00, 0x00, 0x00, 0x00, 0x00}}},
         ErrorCode::Hpp20Busy},
        {"calculated value: the input's low 16 bits",
         kId,
         {reply({0xAB, 0xCD, 0})},
         on<Curve>(calculated),
         "true 43981",
         {{4, {0xFF, 0x23, 0x45}}},
         kOk},
        {"calculated value: empty reply",
         kId,
         {reply({})},
         on<Curve>(calculated),
         "false 9",
         {{4, {0xFF, 0x23, 0x45}}},
         kTooShort},
        {"calculated value: no output",
         kId,
         {},
         on<Curve>([](Curve& f) { return show(f.GetCalculatedValue(0, 0, nullptr)); }),
         "false",
         {},
         kUnchanged},
    };
    run(rows);
}

} // namespace feature80a3_test
