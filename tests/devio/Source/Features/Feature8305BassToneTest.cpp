// Bass tone 0x8305: the one-byte level, read and written, traced as sidetone's.

#include <vector>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8305BassTone.h"

namespace feature8305_test {

using namespace audiotest;
using devio::ErrorCode;
using Bass = devio::Feature8305BassTone;

// Tests for the bass tone level. The getter reads one byte, and the setter sends the low byte of
// its int. Both write the same style of trace line as sidetone, and the setter traces even when
// its send fails.
constexpr std::uint16_t kBass = 0x8305;

// The preset 7 shows that a failed read leaves the output unchanged.
Call getLevel() {
    return on<Bass>([](Bass& f) {
        int level = 7;
        return show(f.getBassToneLevel(level), level);
    });
}

Call setLevel(int level) {
    return on<Bass>([level](Bass& f) { return show(f.setBassToneLevel(level)); });
}

class Feature8305BassToneTest : public AudioFeatureTest {};

TEST_F(Feature8305BassToneTest, OperationsSendLowBytesAndTraceWhatTheyRead) {
    runTraced(
        "Feature8305BassTone",
        {
            {{"level", kBass, {reply({0xFF, 0, 0})}, getLevel(), "true 255", {{0, {}}}, kOk},
             "Feature8305BassTone::getBassToneLevel(level = 255)"},
            {{"level: empty reply", kBass, {reply({})}, getLevel(), "false 7", {{0, {}}}, kTooShort}, ""},
            {{"set -1", kBass, {reply({0, 0, 0})}, setLevel(-1), "true", {{1, {0xFF}}}, kOk},
             "Feature8305BassTone::setBassToneLevel(level = 255)"},
            {{"set: failed send",
              kBass,
              {ScriptedAnswer::failure(ErrorCode::Hpp20InvalidArgument)},
              setLevel(5),
              "false",
              {{1, {0x05}}},
              ErrorCode::Hpp20InvalidArgument},
             "Feature8305BassTone::setBassToneLevel(level = 5)"},
        });
}

} // namespace feature8305_test
