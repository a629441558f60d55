// Jack detection 0x8320: two device bytes as shorts, traced after a successful read.

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8320JackDetection.h"

namespace feature8320_test {

using namespace audiotest;
using devio::ErrorCode;
using Jack = devio::Feature8320JackDetection;

// Feature id given to each scripted row so the reply is routed to the jack detection feature.
constexpr std::uint16_t kJack = 0x8320;

// Both outputs start at 7 and 8 so a row can see whether getJackStatus wrote them. Reply bytes
// 0xFF and 0x80 come out as 255 and 128, not -1 and -128, so each byte is widened unsigned before
// it reaches the short.
Call status() {
    return on<Jack>([](Jack& f) {
        short statuses = 7;
        short available = 8;
        return show(f.getJackStatus(statuses, available), statuses, available);
    });
}

class Feature8320JackDetectionTest : public AudioFeatureTest {};

TEST_F(Feature8320JackDetectionTest, StatusNeedsTwoBytesAndIsTracedInOrder) {
    // Each row is paired with the one trace line it must produce. Only the successful read is
    // traced, with both values in argument order. An empty reply or a failed request yields "false
    // 7 8" and an empty trace.
    runTraced(
        "Feature8320JackDetection",
        {
            {{"bytes above 127", kJack, {reply({0xFF, 0x80, 0})}, status(), "true 255 128", {{0, {}}}, kOk},
             "Feature8320JackDetection::getJackStatus(jackStatuses = 255, jackAvailable = 128)"},
            {{"empty reply", kJack, {reply({})}, status(), "false 7 8", {{0, {}}}, kTooShort}, ""},
            {{"failed request",
              kJack,
              {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
              status(),
              "false 7 8",
              {{0, {}}},
              ErrorCode::Hpp20Busy},
             ""},
        });
}

} // namespace feature8320_test
