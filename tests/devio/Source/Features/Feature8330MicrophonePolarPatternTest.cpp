// Microphone polar pattern 0x8330: the capability mask appended as patterns, pattern bytes outside
// 1 to 4 as Unknown, and the local helpers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8330MicrophonePolarPattern.h"

namespace feature8330_test {

using namespace audiotest;
using devio::ErrorCode;
using Polar = devio::Feature8330MicrophonePolarPattern;
using Pattern = devio::IIFeature8330MicrophonePolarPattern::PolarPattern;

// Feature id under which every polar pattern row and the helper test register the scripted
// feature.
constexpr std::uint16_t kPolar = 0x8330;

// The vector starts with the held entries, which shows that getInfo appends rather than replaces.
// Mask 0x0B has bits 0, 1 and 3 set, so after {3} it gives {3,1,2,4}: bit n stands for pattern
// n+1. Mask 0xF0 sets only bits 4 to 7, which lie outside patterns 1 to 4, so nothing is appended.
Call info(std::vector<Pattern> held) {
    return on<Polar>([held](Polar& f) {
        auto patterns = held;
        return show(f.getInfo(&patterns), patterns);
    });
}

// Starts at Bidirectional (3) so the failed request row, "false 3", proves the output is left
// alone. Reply bytes 5 and 0 both read as 0, while 4 passes through.
Call current() {
    return on<Polar>([](Polar& f) {
        Pattern pattern = Pattern::Bidirectional;
        return show(f.getMicPolarPattern(&pattern), pattern);
    });
}

// Takes an int so a row can pass 0x109. The request then carries only the low byte 0x09. The
// result comes from the reply, not the argument: set 3 with a reply of 2 gives 2.
Call set(int pattern) {
    return on<Polar>([pattern](Polar& f) {
        Pattern result = Pattern::Bidirectional;
        return show(f.setMicPolarPattern(static_cast<Pattern>(pattern), &result), result);
    });
}

class Feature8330MicrophonePolarPatternTest : public AudioFeatureTest {};

TEST_F(Feature8330MicrophonePolarPatternTest, OperationsMapPatternBytesAndRefuseNullOutputs) {
    // The null-output rows expect no request at all and an unchanged error record, so each output
    // pointer is checked before anything is sent.
    run({
        {"mask 0x0B after 3",
         kPolar,
         {reply({0x0B, 0, 0})},
         info({Pattern::Bidirectional}),
         "true {3,1,2,4}",
         {{0, {}}},
         kOk},
        {"mask 0xF0", kPolar, {reply({0xF0, 0, 0})}, info({}), "true {}", {{0, {}}}, kOk},
        {"mask: empty reply", kPolar, {reply({})}, info({}), "false {}", {{0, {}}}, kTooShort},
        {"mask: no vector",
         kPolar,
         {},
         on<Polar>([](Polar& f) { return show(f.getInfo(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"pattern 5", kPolar, {reply({0x05, 0, 0})}, current(), "true 0", {{1, {}}}, kOk},
        {"pattern 0", kPolar, {reply({0x00, 0, 0})}, current(), "true 0", {{1, {}}}, kOk},
        {"pattern 4", kPolar, {reply({0x04, 0, 0})}, current(), "true 4", {{1, {}}}, kOk},
        {"pattern: failed request",
         kPolar,
         {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
         current(),
         "false 3",
         {{1, {}}},
         ErrorCode::Hpp20Busy},
        {"pattern: no output",
         kPolar,
         {},
         on<Polar>([](Polar& f) { return show(f.getMicPolarPattern(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set 3, device reports 2", kPolar, {reply({0x02, 0, 0})}, set(3), "true 2", {{2, {0x03}}}, kOk},
        {"set sends any byte", kPolar, {reply({0x09, 0, 0})}, set(0x109), "true 0", {{2, {0x09}}}, kOk},
        {"set: no output",
         kPolar,
         {},
         on<Polar>([](Polar& f) { return show(f.setMicPolarPattern(Pattern::Cardioid_Mono, nullptr)); }),
         "false",
         {},
         kUnchanged},
    });
}

// The name, int-to-pattern and byte-to-pattern helpers must agree on values 1 to 4 and on
// everything outside that range.
TEST_F(Feature8330MicrophonePolarPatternTest, HelpersNameNumberAndMapPatterns) {
    auto polar = scripted<Polar>(kPolar);
    ASSERT_NE(polar, nullptr);
    const struct {
        int value;
        std::string name;
        int fromInt;
    } cases[] = {
        {0, "Unknown", 0},       {1, "Cardioid_Stereo", 1}, {2, "Cardioid_Mono", 2},
        {3, "Bidirectional", 3}, {4, "Omnidirectional", 4}, {5, "Unknown", 0},
        {7, "Unknown", 0},       {257, "Unknown", 1},       {-1, "Unknown", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Casting through uint16_t turns -1 into 0xFFFF, which helperGetIntFromPattern must hand
        // back. 257 is named Unknown from its full value. Both int and byte conversions give 1 for
        // it, the pattern of its low byte.
        const auto pattern = static_cast<Pattern>(static_cast<std::uint16_t>(c.value));
        EXPECT_EQ(polar->helperGetPatternName(pattern), c.name);
        EXPECT_EQ(polar->helperGetPatternFromInt(c.value), c.fromInt);
        EXPECT_EQ(Polar::getPatternIdFromByte(static_cast<devio::Byte>(c.value)), c.fromInt);
        EXPECT_EQ(polar->helperGetIntFromPattern(pattern), static_cast<std::uint16_t>(c.value));
    }
}

} // namespace feature8330_test
