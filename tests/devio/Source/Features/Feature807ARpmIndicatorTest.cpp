// The rev-light bar: its layout and mode count read once, modes, LED colours in the device's
// layout, RPM values and the mode-change event.

#include "devio/Source/Features/Feature807ARpmIndicator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace feature807a_test {

using namespace racingtest;
using devio::ErrorCode;
using Rpm = devio::Feature807ARpmIndicator;
using Mode = devio::IIFeature807ARpmIndicator::mode;

// Feature number under which every row's answers and requests are checked.
constexpr std::uint16_t kId = 0x807A;

ScriptedAnswer info(Byte type, Byte modes) {
    // A GetInfo reply is three bytes: LED layout type, value 5 and mode count. The info outputs
    // row reads info(3, 4) back as 3 5 4.
    return reply({type, 0x05, modes});
}

// Starts the list at the single mode 9, so a failed call shows as {9} left in place.
std::string modes_of(Rpm& f) {
    std::vector<Mode> modes{Mode{9}};
    const bool result = f.GetModeInfo(&modes);
    return show(result, modes);
}

// Starts from the single colour 9, so a failed read shows as {9}. A row passing selector 0x101
// with count 2 sees only the low byte sent, as {1, 2}.
std::string colours_of(Rpm& f, int selector, int count) {
    std::vector<unsigned int> colours{9};
    // The colour request, function 4, goes out before the layout read, function 0. If the layout
    // read fails, the list stays {9}. A layout type 9, which the code does not map, yields an
    // empty list and success.
    const bool result = f.GetLedColor(selector, count, &colours);
    return show(result, colours);
}

// A colour reply of 16 bytes: selector, LED count, then 14 bytes.
Bytes sixteen_bytes(Byte leds) {
    // Six rgb888 LEDs would need 18 bytes, but only 14 follow the header, enough for four whole
    // colours. Bytes 0, 1 and 2 give 258, and the two bytes left over are dropped.
    Bytes bytes{0x00, leds};
    for (Byte at = 0; at < 14; ++at) {
        bytes.push_back(at);
    }
    return bytes;
}

// Each colour packs as three bytes, high to low: 0x00123456 becomes 0x12, 0x34, 0x56 and 7 becomes
// 0, 0, 7.
const std::vector<unsigned int> kFour{0x00123456, 0x00FF0080, 0, 7};
const Bytes kFourPacked{0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 0, 0, 0, 0, 0, 7};

class Feature807ARpmIndicatorTest : public RacingFeatureTest {};

TEST_F(Feature807ARpmIndicatorTest, OperationsKeepTheLayoutAndModeCountOnceRead) {
    // The rgb888 write sends all four colours of kFour after selector 0 and count 2, not just two
    // of them.
    Bytes rgb_write{0x00, 0x02};
    rgb_write.insert(rgb_write.end(), kFourPacked.begin(), kFourPacked.end());
    const std::vector<Row> rows = {
        {"info without outputs keeps the mode count, not the layout",
         kId,
         {info(1, 2), reply({7, 8, 0}), reply({0, 1, 0xAA, 0xBB, 0xCC}), info(2, 2)},
         on<Rpm>([](Rpm& f) {
             // GetInfo with null outputs still reads function 0. The mode count 2 it got lets
             // modes_of go straight to function 1 and keep {7,8}. The layout is read again for the
             // colour, and type 2 makes 0xAA the single value 170.
             const std::string first = show(f.GetInfo(nullptr, nullptr, nullptr));
             const std::string modes = modes_of(f);
             return first + " " + modes + " " + colours_of(f, 3, 1);
         }),
         "true true {7,8} true {170}",
         {{0, {}}, {1, {}}, {4, {3, 1}}, {0, {}}},
         kOk},
        {"info outputs",
         kId,
         {info(3, 4)},
         on<Rpm>([](Rpm& f) {
             LedHelper::LedType type{};
             int value = 0;
             int modes = 0;
             const bool result = f.GetInfo(&type, &value, &modes);
             return show(result, type, value, modes);
         }),
         "true 3 5 4",
         {{0, {}}},
         kOk},
        {"modes ask function 0 only while the count is unknown",
         kId,
         {info(1, 2), reply({4, 5, 6}), reply({4, 5, 6})},
         on<Rpm>([](Rpm& f) {
             // The first call asks function 0 for the count and then function 1. The second call
             // uses the kept count and asks function 1 only.
             const std::string first = modes_of(f);
             return first + " " + modes_of(f);
         }),
         "true {4,5} true {4,5}",
         {{0, {}}, {1, {}}, {1, {}}},
         kOk},
        {"a mode count beyond the reply",
         kId,
         {info(1, 17), reply(Bytes(16, 1))},
         on<Rpm>(modes_of),
         "false {9}",
         {{0, {}}, {1, {}}},
         kOk},
        {"modes: a failed count",
         kId,
         {kBusy},
         on<Rpm>(modes_of),
         "false {9}",
         {{0, {}}},
         ErrorCode::Hpp20Busy},
        {"modes: no list",
         kId,
         {},
         on<Rpm>([](Rpm& f) { return show(f.GetModeInfo(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"mode",
         kId,
         {reply({4, 0, 0})},
         on<Rpm>([](Rpm& f) {
             // GetMode asks function 2 and takes byte 0 of the reply. With a null output it sends
             // nothing and fails.
             Mode mode{};
             const bool result = f.GetMode(&mode);
             return show(result, mode);
         }),
         "true 4",
         {{2, {}}},
         kOk},
        {"mode: no output",
         kId,
         {},
         on<Rpm>([](Rpm& f) { return show(f.GetMode(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set mode, answered",
         kId,
         {reply({7, 0, 0})},
         on<Rpm>([](Rpm& f) {
             Mode answered{};
             // The answered mode is the 7 from the reply, not the 6 that was sent.
             const bool result = f.SetMode(Mode{6}, &answered);
             return show(result, answered);
         }),
         "true 7",
         {{3, {6}}},
         kOk},
        {"set mode without output",
         kId,
         {kDone},
         on<Rpm>([](Rpm& f) { return show(f.SetMode(Mode{6}, nullptr)); }),
         "true",
         {{3, {6}}},
         kOk},
        {"colours in rgb888",
         kId,
         {reply({0, 2, 0x12, 0x34, 0x56, 0xFF, 0x00, 0x80}), info(1, 0)},
         on<Rpm>([](Rpm& f) { return colours_of(f, 0x101, 2); }),
         "true {1193046,16711808}",
         {{4, {1, 2}}, {0, {}}},
         kOk},
        {"six rgb888 colours announced on 16 bytes give four",
         kId,
         {reply(sixteen_bytes(6)), info(1, 0)},
         on<Rpm>([](Rpm& f) { return colours_of(f, 0, 6); }),
         "true {258,197637,395016,592395}",
         {{4, {0, 6}}, {0, {}}},
         kOk},
        {"colours in mono1",
         kId,
         {reply({0, 3, 0x05}), info(3, 0)},
         on<Rpm>([](Rpm& f) { return colours_of(f, 0, 3); }),
         "true {1,0,1}",
         {{4, {0, 3}}, {0, {}}},
         kOk},
        {"colours in a layout the device alone knows",
         kId,
         {reply({0, 3, 0x05}), info(9, 0)},
         on<Rpm>([](Rpm& f) { return colours_of(f, 0, 3); }),
         "true {}",
         {{4, {0, 3}}, {0, {}}},
         kOk},
        {"colours fail with the layout's read",
         kId,
         {reply({0, 3, 0x05}), kBusy},
         on<Rpm>([](Rpm& f) { return colours_of(f, 0, 3); }),
         "false {9}",
         {{4, {0, 3}}, {0, {}}},
         ErrorCode::Hpp20Busy},
        {"colours: no list",
         kId,
         {},
         on<Rpm>([](Rpm& f) { return show(f.GetLedColor(0, 1, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set rgb888 colours: every colour",
         kId,
         {info(1, 0), kDone},
         on<Rpm>([](Rpm& f) { return show(f.SetLedColor(0, 2, kFour)); }),
         "true",
         {{0, {}}, {5, rgb_write}},
         kOk},
        {"set mono1 colours: up to the count",
         kId,
         {info(3, 0), kDone},
         on<Rpm>([](Rpm& f) {
             // Mono1 packs one bit per LED up to the count: 5 sets bit 0 and 0 leaves bit 1 clear,
             // giving 0x01. The two 7s beyond count 2 are not sent.
             return show(f.SetLedColor(0, 2, {5, 0, 7, 7}));
         }),
         "true",
         {{0, {}}, {5, {0, 2, 0x01}}},
         kOk},
        {"set mono8 colours",
         kId,
         {info(2, 0), kDone},
         on<Rpm>([](Rpm& f) {
             // Mono8 sends the low byte of each given colour, so 0x1234 becomes 0x34. The header
             // still says count 3 although only two colours follow.
             return show(f.SetLedColor(1, 3, {0x1234, 0x56}));
         }),
         "true",
         {{0, {}}, {5, {1, 3, 0x34, 0x56}}},
         kOk},
        {"set colours in an unknown layout: the header alone",
         kId,
         {info(9, 0), kDone},
         on<Rpm>([](Rpm& f) { return show(f.SetLedColor(1, 3, kFour)); }),
         "true",
         {{0, {}}, {5, {1, 3}}},
         kOk},
        {"set colours sends nothing when the layout is unreadable",
         kId,
         {kBusy},
         on<Rpm>([](Rpm& f) { return show(f.SetLedColor(0, 2, kFour)); }),
         "false",
         {{0, {}}},
         ErrorCode::Hpp20Busy},
        {"set rpm: the low 16 bits",
         kId,
         {kDone},
         on<Rpm>([](Rpm& f) { return show(f.SetRpm(0x12345, 0, 65535)); }),
         "true",
         {{6, {0x23, 0x45, 0x00, 0x00, 0xFF, 0xFF}}},
         kOk},
        {"rpm",
         kId,
         {reply({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF})},
         on<Rpm>([](Rpm& f) {
             // SetRpm writes each value as its low 16 bits big-endian, so 0x12345 becomes 0x23,
             // 0x45. GetRpm reads three such pairs back.
             int rpm1 = 0;
             int rpm3 = 0;
             // The null second output is skipped. Bytes 0-1 give rpm1 0x1234 (4660) and bytes 4-5
             // give rpm3 0xFFFF (65535).
             const bool result = f.GetRpm(&rpm1, nullptr, &rpm3);
             return show(result, rpm1, rpm3);
         }),
         "true 4660 65535",
         {{7, {}}},
         kOk},
        {"rpm of five bytes",
         kId,
         {reply({0x12, 0x34, 0x00, 0x01, 0xFF})},
         on<Rpm>([](Rpm& f) {
             int rpm1 = 7;
             // Five bytes fail as too short and leave rpm1 at 7, even though the two bytes it
             // would use arrived.
             const bool result = f.GetRpm(&rpm1, nullptr, nullptr);
             return show(result, rpm1);
         }),
         "false 7",
         {{7, {}}},
         kTooShort},
    };
    // Each row gives a name, the feature number, the queued answers, the call, its printed result,
    // the expected requests as function and parameters, and the expected error code.
    run(rows);
}

struct ModeLog : EventLog, devio::IIFeature807ARpmIndicator::Report {
    using Interface = devio::IIFeature807ARpmIndicator::Report;
    // Logs the mode the event carries. Payload {0x05} on function 0 logs mode 5, while function 1
    // or an empty payload logs nothing.
    void OnRPMModeChanged(Mode mode) override { add("OnRPMModeChanged", mode); }
};

TEST_F(Feature807ARpmIndicatorTest, ModeChangeIsAnEvent) {
    runEvents<Rpm, ModeLog>(kId, {
                                     {"new mode",
                                      0,
                                      {0x05},
                                      "Feature807ARpmIndicator::report::OnRPMModeChanged",
                                      "OnRPMModeChanged 5"},
                                     {"another function", 1, {0x05}, "", ""},
                                     {"empty", 0, {}, "", ""},
                                 });
}

} // namespace feature807a_test
