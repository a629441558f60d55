// Sidetone 0x8300: one-byte level and mute, the setters' low byte traced before it is sent.

#include <vector>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8300Sidetone.h"

namespace feature8300_test {

using namespace audiotest;
using devio::ErrorCode;
using Sidetone = devio::Feature8300Sidetone;

// Tests for sidetone level and mute. Each getter reads one byte from the reply, and each setter
// sends only the low byte of its int arguments. The getters and the level setter write a trace
// line with the value read or sent, even when the send fails. The mute setter writes none. The
// same rows run again with tracing off and must give the same results and no trace line.
constexpr std::uint16_t kSidetone = 0x8300;
const ScriptedAnswer kBusy = ScriptedAnswer::failure(ErrorCode::Hpp20Busy);

// The level starts at 7, so a failed read shows that the output was left alone.
Call getLevel() {
    return on<Sidetone>([](Sidetone& f) {
        int level = 7;
        return show(f.getSidetoneLevel(level), level);
    });
}

std::vector<TracedRow> rows() {
    // Each traced row adds the expected trace line to the plain row. An empty line means no trace
    // is expected.
    return {
        {{"level", kSidetone, {reply({0xC8, 0, 0})}, getLevel(), "true 200", {{0, {}}}, kOk},
         "Feature8300Sidetone::getSidetoneLevel(level = 200)"},
        {{"level: empty reply", kSidetone, {reply({})}, getLevel(), "false 7", {{0, {}}}, kTooShort}, ""},
        {{"level: failed request",
          kSidetone,
          {kBusy},
          getLevel(),
          "false 7",
          {{0, {}}},
          ErrorCode::Hpp20Busy},
         ""},
        {{"set level: low byte",
          kSidetone,
          {reply({0, 0, 0})},
          on<Sidetone>([](Sidetone& f) { return show(f.setSidetoneLevel(300)); }),
          "true",
          {{1, {0x2C}}},
          kOk},
         "Feature8300Sidetone::setSidetoneLevel(level = 44)"},
        {{"set level: traced also when the send fails",
          kSidetone,
          {kBusy},
          on<Sidetone>([](Sidetone& f) { return show(f.setSidetoneLevel(300)); }),
          "false",
          {{1, {0x2C}}},
          ErrorCode::Hpp20Busy},
         "Feature8300Sidetone::setSidetoneLevel(level = 44)"},
        {{"mute",
          kSidetone,
          {reply({0x01, 0, 0})},
          on<Sidetone>([](Sidetone& f) {
              int statuses = 7;
              return show(f.getSidetoneMute(statuses), statuses);
          }),
          "true 1",
          {{2, {}}},
          kOk},
         "Feature8300Sidetone::getSidetoneMute(statuses = 1)"},
        {{"set mute: two low bytes, no trace",
          kSidetone,
          {reply({0, 0, 0})},
          on<Sidetone>([](Sidetone& f) { return show(f.setSidetoneMute(1, 256)); }),
          "true",
          {{3, {0x01, 0x00}}},
          kOk},
         ""},
    };
}

class Feature8300SidetoneTest : public AudioFeatureTest {};

TEST_F(Feature8300SidetoneTest, OperationsSendLowBytesAndTraceWhatTheyRead) {
    runTraced("Feature8300Sidetone", rows());
}

// Runs the same rows as the traced test, expecting matching results and no trace output.
TEST_F(Feature8300SidetoneTest, TracingOffGivesTheSameResultsAndNoLine) {
    runUntraced("Feature8300Sidetone", rows());
}

} // namespace feature8300_test
