// Feature 0x8010: the fixed reads come from the response cache after their first answer, software
// control sends its byte, and button reports go out whole.

#include "devio/Source/Features/Feature8010Gkey.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"
#include "support/RecordingFeature.h"

namespace feature8010_test {

using devio::Byte;
using devio::Feature8010Gkey;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

// The feature id that is listed on the simulated device and addressed by every handler and request
// filter in this file.
constexpr int kId = 0x8010;

// Keeps each button report the feature delivers through its Report interface, in arrival order, so
// a test can compare the whole sequence.
class Recorder : public devio::IIFeature8010Gkey::Report {
public:
    void onButtonReport(const std::vector<Byte>& report) override { reports.add(report); }
    testsupport::Recorded<Bytes> reports;
};

class Feature8010GkeyTest : public testsupport::FeatureFixture {};

// Each read is made twice; the device must see one request per function, so the second round can
// only be answered from the response cache.
TEST_F(Feature8010GkeyTest, CountAndLayoutAreAskedOnceThenAnsweredFromTheResponseCache) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    // Function 0 answers one byte, 0xC8, which the count reads as 200.
    sim->onFeature(kId, 0, [](const testsupport::Report&) { return SimReply::ok({0xC8}); });
    // Function 1 answers 01 02, and the layout is expected as 258 = 0x0102: the first byte is the
    // more significant.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return SimReply::ok({0x01, 0x02}); });
    auto feature = this->feature<devio::IFeature8010Gkey>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int count = 0;
        ASSERT_TRUE(feature->GetCount(count)) << devio::errstring();
        EXPECT_EQ(count, 200);
        auto layout = devio::IIFeature8010Gkey::GkeyLayout{};
        ASSERT_TRUE(feature->GetPhysicalLayout(layout)) << devio::errstring();
        EXPECT_EQ(layout, 258u);
    }
    // One request per function shows that the second round never reached the device.
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
    const std::string text = trace.text();
    // The log sets the operation apart from its values.
    EXPECT_NE(text.find("Feature8010Gkey::GetCount (count = 200)\n"), std::string::npos) << text;
}

TEST_F(Feature8010GkeyTest, SoftwareControlSendsItsByteAndFailuresLeaveTheOutputs) {
    // A feature over the scripted device: each queued answer serves the next request, and the
    // requests are kept for inspection.
    auto feature = scripted<Feature8010Gkey>(kId);
    for (const bool enable : {true, false}) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        EXPECT_TRUE(feature->EnableSoftwareControl(enable));
        EXPECT_EQ(lastScriptedFunction(), 2);
        // The parameter is the single byte 1 for enable and 0 for disable.
        EXPECT_EQ(lastScriptedParams(), Bytes{static_cast<Byte>(enable)});
        // Software control is a write, so each request bypasses the response cache.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
    // The next request fails, so GetCount returns false, sets errcode, and leaves its output at
    // the -1 it was given.
    scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20Busy));
    int count = -1;
    EXPECT_FALSE(feature->GetCount(count));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp20Busy);
    EXPECT_EQ(count, -1);
    // GetCount's request is marked as cached even when the device refuses it.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);

    expectEachFailsOnceTheDeviceIsGone<Feature8010Gkey>(
        feature, {{"GetCount", [](Feature8010Gkey& f) { int c = 0; return f.GetCount(c); }},
                  {"GetPhysicalLayout",
                   [](Feature8010Gkey& f) {
                       auto layout = devio::IIFeature8010Gkey::GkeyLayout{};
                       return f.GetPhysicalLayout(layout);
                   }},
                  {"EnableSoftwareControl", [](Feature8010Gkey& f) { return f.EnableSoftwareControl(true); }}});
}

TEST_F(Feature8010GkeyTest, ButtonReportsGoOutWholeAndOtherFunctionsOnlyAsGenericReports) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8010Gkey>();
    ASSERT_NE(feature, nullptr);
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    testsupport::FeatureReportRecorder generic;
    // A second subscriber, through the Feature base, gets the generic report of every function and
    // not only of function 0.
    std::dynamic_pointer_cast<devio::Feature>(feature)->manual_subscribe(&generic, executor());

    // Only function 0 carries button reports; the function 1 notification below reaches the
    // generic subscriber alone.
    notify(kId, 0, {0x01, 0x00, 0x02});
    notify(kId, 1, {0x05});
    ASSERT_TRUE(delivered());
    // The report goes out whole at 16 bytes: 01 00 02 followed by thirteen zero bytes.
    Bytes whole(16, 0);
    whole[0] = 0x01;
    whole[2] = 0x02;
    EXPECT_EQ(recorder.reports.all(), std::vector<Bytes>{whole});
    // Both notifications reached the generic subscriber, but only the function 0 one reached the
    // button recorder.
    EXPECT_EQ(generic.calls().size(), 2u);

    // A direct call with three bytes adds no button report, so the recorder still holds only the
    // one report.
    std::dynamic_pointer_cast<Feature8010Gkey>(feature)->onFeatureReport(0, {1, 2, 3});
    EXPECT_EQ(recorder.reports.all().size(), 1u);
}

} // namespace feature8010_test
