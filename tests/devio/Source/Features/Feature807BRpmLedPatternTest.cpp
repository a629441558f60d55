// Stored rev-light patterns: the description read before each colour and name write, colours in
// the device's layout, names cut at the reply's end.

#include "devio/Source/Features/Feature807BRpmLedPattern.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"
#include "devio/Source/HidppFrame.h"

namespace feature807b_test {

using namespace racingtest;
using devio::Cached;
using devio::ErrorCode;
using Pattern = devio::Feature807BRpmLedPattern;
using Type = devio::IIFeature807BRpmLedPattern::PatternType;

// Feature number that every row below runs against.
constexpr std::uint16_t kId = 0x807B;
// The description read is function 0 with no parameters, marked cached in the expected requests.
// Every colour and name write expects it before its own request, and every colour read expects it
// too.
const Sent kInfoRead{0, {}, Cached::Yes};

// Counts 1 and 1, names up to 4 bytes, `ledCount` LEDs in `type`.
ScriptedAnswer info(Byte type, Byte ledCount = 3, Byte count1 = 1, Byte count2 = 1) {
    // Reply layout as GetInfo decodes it: the first pattern count, the second pattern count, the
    // longest name length, the LED type and the LED count, in that order.
    return reply({count1, count2, 4, type, ledCount});
}

// Reads pattern 1 `times` times into the same vector and prints the last result, the type and
// every colour gathered. A second read therefore shows whether colours are appended or replaced.
std::string colours_of(Pattern& f, int times = 1) {
    Type type{};
    std::vector<unsigned int> colours;
    bool result = false;
    for (int call = 0; call < times; ++call) {
        result = f.GetPatternColors(1, &type, &colours);
    }
    return show(result, type, colours);
}

// Starts from "old" so the printed name shows whether GetPatternName replaced it, emptied it or
// left it.
std::string name_of(Pattern& f) {
    std::string name = "old";
    const bool result = f.GetPatternName(2, &name);
    return show(result, name);
}

// A name reply is pattern index 2, then the stated length, then the text bytes. The stated length
// may disagree with how much text follows.
Bytes name_reply(Byte length, const std::string& text) {
    return devio::hidpp::joined({0x02, length}, text);
}

class Feature807BRpmLedPatternTest : public RacingFeatureTest {};

// Each row gives the feature number, the scripted answers and the action. It also gives the
// printed result, the requests expected in order (function, parameters and, for the description,
// cached) and the error code expected afterwards.
TEST_F(Feature807BRpmLedPatternTest, OperationsReadTheDescriptionAndKeepToIt) {
    // Writes send rgb888 colours as three bytes each, high byte first: 0x00123456 becomes 12 34 56
    // and 7 becomes 00 00 07. The whole list goes out even past the LED count of 3. Writes send
    // mono8 only as the low byte of the first LED-count colours: 56 80 AB.
    const std::vector<unsigned int> four{0x00123456, 0x00FF0080, 0x000000AB, 7};
    // The rgb888 reply {1, 7, 1, 2, 3, 4, 5, 6} reads as the index, type 7, then 0x010203 = 66051
    // and 0x040506 = 263430. Five colour bytes yield only the one whole colour. For mono1, 0x06
    // over 3 LEDs gives the bits from the lowest up: 0, 1, 1. The highest index is count1 +
    // count2: 2 for counts 1 and 1, and 400 for 200 and 200, so index 255 passes rather than
    // meeting a wrapped 144.
    const std::vector<Row> rows = {
        {"description from the cache",
         kId,
         {info(1, 3, 1, 2)},
         on<Pattern>([](Pattern& f) {
             devio::IIFeature807BRpmLedPattern::Info got;
             const bool result = f.GetInfo(&got);
             // A five-byte description prints 1 2 4 1 3, field by field as info(1, 3, 1, 2) built
             // it.
             return show(result, got.patternCount1, got.patternCount2, got.maxNameLength, got.ledType,
                         got.ledCount);
         }),
         "true 1 2 4 1 3",
         {kInfoRead},
         kOk},
        {"description of four bytes",
         kId,
         {reply({1, 2, 3, 4})},
         on<Pattern>([](Pattern& f) {
             devio::IIFeature807BRpmLedPattern::Info got;
             const bool result = f.GetInfo(&got);
             // A four-byte reply is one byte short of the description, so GetInfo fails and the
             // count prints 0.
             return show(result, got.patternCount1);
         }),
         "false 0",
         {kInfoRead},
         kOk},
        {"description: no output",
         kId,
         {},
         on<Pattern>([](Pattern& f) { return show(f.GetInfo(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"rgb888 colours appended on each read",
         kId,
         {info(1, 2), reply({1, 7, 1, 2, 3, 4, 5, 6}), info(1, 2), reply({1, 7, 1, 2, 3, 4, 5, 6})},
         on<Pattern>([](Pattern& f) { return colours_of(f, 2); }),
         "true 7 {66051,263430,66051,263430}",
         {kInfoRead, {1, {1}}, kInfoRead, {1, {1}}},
         kOk},
        {"rgb888 colours end with the reply",
         kId,
         {info(1, 3), reply({1, 7, 1, 2, 3, 4, 5})},
         on<Pattern>([](Pattern& f) { return colours_of(f); }),
         "true 7 {66051}",
         {kInfoRead, {1, {1}}},
         kOk},
        {"mono1 colours",
         kId,
         {info(3, 3), reply({1, 7, 0x06})},
         on<Pattern>([](Pattern& f) { return colours_of(f); }),
         "true 7 {0,1,1}",
         {kInfoRead, {1, {1}}},
         kOk},
        {"colours in an unknown layout: the type alone",
         kId,
         {info(5), reply({1, 7, 0x06})},
         on<Pattern>([](Pattern& f) { return colours_of(f); }),
         "false 7 {}",
         {kInfoRead, {1, {1}}},
         kOk},
        {"colours: no outputs",
         kId,
         {},
         on<Pattern>([](Pattern& f) {
             std::vector<unsigned int> colours;
             // Without a type output the call fails before any request, the description read
             // included.
             return show(f.GetPatternColors(1, nullptr, &colours));
         }),
         "false",
         {},
         kUnchanged},
        {"set rgb888 colours: the whole list at the highest index",
         kId,
         {info(1, 3), kDone},
         on<Pattern>([&](Pattern& f) { return show(f.SetPatternColors(2, Type{4}, four)); }),
         "true",
         {kInfoRead, {2, {2, 4, 0x12, 0x34, 0x56, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xAB, 0, 0, 7}}},
         kOk},
        {"set mono8 colours: up to the LED count",
         kId,
         {info(2, 3), kDone},
         on<Pattern>([&](Pattern& f) { return show(f.SetPatternColors(0, Type{4}, four)); }),
         "true",
         {kInfoRead, {2, {0, 4, 0x56, 0x80, 0xAB}}},
         kOk},
        {"set colours past the highest index",
         kId,
         {info(1, 3)},
         on<Pattern>([&](Pattern& f) { return show(f.SetPatternColors(3, Type{4}, four)); }),
         "false",
         {kInfoRead},
         kOk},
        {"the highest index does not wrap at 255",
         kId,
         {info(2, 3, 200, 200), kDone},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternColors(255, Type{1}, {0x42})); }),
         "true",
         {kInfoRead, {2, {255, 1, 0x42}}},
         kOk},
        {"set colours in an unknown layout",
         kId,
         {info(0, 3)},
         on<Pattern>([&](Pattern& f) { return show(f.SetPatternColors(0, Type{4}, four)); }),
         "false",
         {kInfoRead},
         kOk},
        {"name, without the description",
         kId,
         {reply(name_reply(3, "abc"))},
         on<Pattern>(name_of),
         "true \"abc\"",
         {{3, {2}}},
         kOk},
        {"name length 20 on 16 bytes",
         kId,
         {reply(name_reply(20, "ABCDEFGHIJKLMN"))},
         on<Pattern>(name_of),
         "true \"ABCDEFGHIJKLMN\"",
         {{3, {2}}},
         kOk},
        {"empty name", kId, {reply(name_reply(0, "x"))}, on<Pattern>(name_of), "true \"\"", {{3, {2}}}, kOk},
        {"name: no output",
         kId,
         {},
         on<Pattern>([](Pattern& f) { return show(f.GetPatternName(2, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set a name of the longest length",
         kId,
         {info(1), kDone},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternName(1, "wxyz")); }),
         "true",
         {kInfoRead, {4, {1, 4, 'w', 'x', 'y', 'z'}}},
         kOk},
        {"set an empty name",
         kId,
         {info(1), kDone},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternName(1, "")); }),
         "true",
         {kInfoRead, {4, {1, 0}}},
         kOk},
        {"set a name one byte too long",
         kId,
         {info(1)},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternName(1, "vwxyz")); }),
         "false",
         {kInfoRead},
         kOk},
        {"set a name past the highest index",
         kId,
         {info(1)},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternName(3, "a")); }),
         "false",
         {kInfoRead},
         kOk},
        {"set a name without the description",
         kId,
         {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
         on<Pattern>([](Pattern& f) { return show(f.SetPatternName(1, "a")); }),
         "false",
         {kInfoRead},
         ErrorCode::Hpp20Busy},
    };
    run(rows);
}

} // namespace feature807b_test
