// The dual-platform feature: its requests, its replies, and platform changes by notification.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4530DualPlatform.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4530_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4530DualPlatform;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4530DualPlatform>;

// Tests the dual-platform feature's two requests and its notification. GetPlatform sends function
// 0 and reads reply byte 0 as unsigned; on failure it leaves its output alone, and it still
// succeeds with a null pointer. SetPlatform sends only the low byte of its argument on function 1
// and traces the device's answer. Every notification index becomes onPlatformChangeEvent built
// from payload byte 0. An empty payload sets CommandResponseTooShort, and another program's reply
// raises no event.
constexpr std::uint16_t kId = 0x4530;

// Records each reported platform as text, so rows can compare the whole sequence of events.
struct Recorder : devio::IIFeature4530DualPlatform::Report {
    void onPlatformChangeEvent(short platform) override { seen.push_back(joined(platform)); }
    std::vector<std::string> seen;
};

class Feature4530DualPlatformTest : public testsupport::FeatureFixture {};

TEST_F(Feature4530DualPlatformTest, OperationsSendTheLowByteAndDecodeUnsigned) {
    const auto get = [](Feature4530DualPlatform& f, std::string& out) {
        // -7 lets the engine-failure row check that a failed read leaves the output untouched.
        short platform = -7;
        const bool ok = f.GetPlatform(&platform);
        out = joined(platform);
        return ok;
    };
    const auto set = [](short platform) {
        return [platform](Feature4530DualPlatform& f, std::string&) { return f.SetPlatform(platform); };
    };
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0xFE, 0, 0}}, {{0, {}}}, true, "254"},
        {"get, engine failure", get, {std::nullopt}, {{0, {}}}, false, "-7", kEngineFailure},
        {"get, null pointer", [](auto& f, std::string&) { return f.GetPlatform(nullptr); }, {Bytes{1, 0, 0}},
         {{0, {}}}},
        {"set keeps the low byte", set(0x0102), {Bytes{0, 0, 0}}, {{1, {0x02}}}},
        {"set, engine failure", set(1), {std::nullopt}, {{1, {0x01}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature4530DualPlatform>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature4530DualPlatformTest, SetTracesTheDevicesAnswerNotTheValueSent) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature4530DualPlatform>(kId);
    // The device answers 9 although 3 is sent, so "*platform = 9" can appear in the trace only if
    // it prints the reply.
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x09, 0, 0}));
    ASSERT_TRUE(feature->SetPlatform(3));
    EXPECT_NE(trace.text().find("SetPlatform (*platform = 9)"), std::string::npos);
}

TEST_F(Feature4530DualPlatformTest, EveryNotificationIsAPlatformChangeAndAnEmptyOneSetsTooShort) {
    auto feature = scripted<Feature4530DualPlatform>(kId);
    Recorder recorder;
    devio::IFeature4530DualPlatform& events = *feature;
    // Reports for this subscriber run on the fixture's executor, under the job name each row
    // expects.
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature4530DualPlatform::Report::onPlatformChangeEvent";
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"event 0", 0, std::nullopt, {0x01}, {"1"}, job},
                                   {"event 3 alike", 3, std::nullopt, {0x01}, {"1"}, job},
                                   {"unsigned", 0, std::nullopt, {0xC8, 0x05}, {"200"}, job},
                                   {"empty", 0, std::nullopt, {}, {}, job, ErrorCode::CommandResponseTooShort},
                                   {"another program's reply is no change", 1, 3u, {0x01}, {}, job},
                               });
}

TEST_F(Feature4530DualPlatformTest, FoundByLookupAndEveryReadReachesTheDevice) {
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4530DualPlatform>(
                  kId, 0, {0x02}, [](auto& f) { return f.GetPlatform(nullptr); }),
              2u);
    // After the lookup, a notification on function 2 carrying 0x04 must reach a subscriber of the
    // looked-up feature as platform 4.
    Recorder recorder;
    feature<devio::IFeature4530DualPlatform>()->manual_subscribe(&recorder, executor());
    notify(kId, 2, {0x04});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"4"});
}

} // namespace feature4530_test
