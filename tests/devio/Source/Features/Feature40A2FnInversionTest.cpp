// The second Fn-inversion generation: the device is marked configured before a Set, and another
// program's Set is reported.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature40A2FnInversion.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature40a2_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature40A2FnInversion;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature40A2FnInversion>;

constexpr std::uint16_t kId = 0x40A2;

// Each setting change becomes "swid inverted", so rows compare the software id and the decoded
// flag together.
struct Recorder : devio::IIFeature40A2FnInversion::SettingChange {
    void onSettingChange(unsigned int swid, bool inverted) override { seen.push_back(joined(swid, inverted)); }
    std::vector<std::string> seen;
};

class Feature40A2FnInversionTest : public testsupport::FeatureFixture {};

TEST_F(Feature40A2FnInversionTest, GetSendsZeroAndBothBytesMustArrive) {
    // The outputs start as true and false, so a failure shows "1 0". A reply of 00 05 gives
    // inverted false from byte 0 and second true from byte 1.
    const auto get = [](Feature40A2FnInversion& f, std::string& out) {
        bool inverted = true;
        bool second = false;
        const bool ok = f.GetGlobalFnInversion(inverted, second);
        out = joined(inverted, second);
        return ok;
    };
    const auto set = [](Feature40A2FnInversion& f, std::string&) { return f.SetGlobalFnInversion(true); };
    // Get sends function 0 with a 0x00 parameter. Set sends function 1 with 0x01 for true.
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0x00, 0x05, 0}}, {{0, {0x00}}}, true, "0 1"},
        {"get, engine failure", get, {std::nullopt}, {{0, {0x00}}}, false, "1 0", kEngineFailure},
        {"set", set, {Bytes{0, 0, 0}}, {{1, {0x01}}}},
        {"set, engine failure", set, {std::nullopt}, {{1, {0x01}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature40A2FnInversion>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Both Set rows run, yet the count stays at 1.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature40A2FnInversionTest, SetWithoutConfiguredMarkSendsNothingAndTracesIt) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature40A2FnInversion>(kId);
    // When the configured mark is refused with DeviceRemoved, Set fails before anything is sent,
    // and errcode keeps that code.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    EXPECT_FALSE(feature->SetGlobalFnInversion(true));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_TRUE(scriptedDevice->requests().empty());
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

TEST_F(Feature40A2FnInversionTest, SetTracesTheEnginesFailure) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature40A2FnInversion>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::failure(kEngineFailure));
    EXPECT_FALSE(feature->SetGlobalFnInversion(false));
    const std::string text = trace.text();
    EXPECT_NE(text.find("SetGlobalFnInversion sendFeatureCommand failed"), std::string::npos);
    // An engine failure is traced as a sendFeatureCommand failure, not as a short reply.
    EXPECT_EQ(text.find("CommandResponseTooShort"), std::string::npos);
}

TEST_F(Feature40A2FnInversionTest, AnotherProgramsSetIsReported) {
    auto feature = scripted<Feature40A2FnInversion>(kId);
    Recorder recorder;
    devio::IFeature40A2FnInversion& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature40A2FnInversion::SettingChange::onSettingChange";
    // Only function 1 replies to another program are reported: any non-zero first byte is on and
    // 0x00 is off. A function 0 reply, an empty payload and a device notification (no software id)
    // report nothing.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"set, any non-zero", 1, 5u, {0x02}, {"5 1"}, job},
                                   {"set off", 1, 6u, {0x00}, {"6 0"}, job},
                                   {"get", 0, 5u, {0x01}, {}, job},
                                   {"empty", 1, 5u, {}, {}, job},
                                   {"a notification", 1, std::nullopt, {0x01}, {}, job},
                               });
}

TEST_F(Feature40A2FnInversionTest, FoundByLookupAndOtherProgramsRepliesArrive) {
    // Both reads reach the device, and the reply 01 00 decodes as inverted and not second.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature40A2FnInversion>(kId, 0, {0x01, 0x00}, [](auto& f) {
                  bool inverted = false;
                  bool second = true;
                  return f.GetGlobalFnInversion(inverted, second) && inverted && !second;
              }),
              2u);
    Recorder recorder;
    feature<devio::IFeature40A2FnInversion>()->manual_subscribe(&recorder, executor());
    // A function 1 reply to software id 9 with 0x01 is reported as "9 1".
    otherProgramReply(kId, 1, {0x01}, 9);
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"9 1"});
}

} // namespace feature40a2_test
