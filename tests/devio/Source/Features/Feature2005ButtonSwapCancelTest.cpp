// Button swap: the configured mark before a Set, its traced failures, and another program's Set.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2005ButtonSwapCancel.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2005_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2005ButtonSwapCancel;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature2005ButtonSwapCancel>;

// Checks the button swap feature against a scripted device. Get reads the swap flag from the first
// answer byte, and Set marks the device configured before it sends the flag to function 1. A Set
// answer that another program drew reaches subscribers as a SettingChange event. Each row names an
// operation, its scripted answer (nullopt standing for an engine failure), the requests it should
// send as function index and parameters, and its expected result and output text. Recorder turns
// the events into text.
constexpr std::uint16_t kId = 0x2005;

// Stores each event as joined(swid, swapped), so software id 5 with the swap on becomes "5 1".
struct Recorder : devio::IIFeature2005ButtonSwapCancel::SettingChange {
    void onSettingChange(unsigned int swid, bool swapped) override { seen.push_back(joined(swid, swapped)); }
    std::vector<std::string> seen;
};

class Feature2005ButtonSwapCancelTest : public testsupport::FeatureFixture {};

TEST_F(Feature2005ButtonSwapCancelTest, SwapIsAnyNonZeroByteAndASetMarksTheDeviceConfiguredFirst) {
    // Renders the read flag as text; on failure swapped keeps its false start, which the
    // engine-failure row sees as "0".
    const auto get = [](Feature2005ButtonSwapCancel& f, std::string& out) {
        bool swapped = false;
        const bool ok = f.GetSwapMode(&swapped);
        out = joined(swapped);
        return ok;
    };
    // 0x02 reads as "1", so any nonzero first byte means swapped. The null row still expects its
    // function-0 request, and the two Sets send 0x01 and 0x00 to function 1.
    const std::vector<Row> rows = {
        {"get 02", get, {Bytes{0x02, 0, 0}}, {{0, {}}}, true, "1"},
        {"get, engine failure", get, {std::nullopt}, {{0, {}}}, false, "0", kEngineFailure},
        {"get, null", [](auto& f, std::string&) { return f.GetSwapMode(nullptr); }, {Bytes{0, 0, 0}}, {{0, {}}}},
        {"set true", [](auto& f, std::string&) { return f.SetSwapMode(true); }, {Bytes{0, 0, 0}}, {{1, {0x01}}}},
        {"set false", [](auto& f, std::string&) { return f.SetSwapMode(false); }, {Bytes{0, 0, 0}}, {{1, {0x00}}}},
    };
    auto feature = scripted<Feature2005ButtonSwapCancel>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Both Set rows ran, yet the device was marked only once.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature2005ButtonSwapCancelTest, SetFailuresAreTraced) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature2005ButtonSwapCancel>(kId);
    // With the mark refused, SetSwapMode must fail with the refusal's code and send no request at
    // all.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    EXPECT_FALSE(feature->SetSwapMode(true));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_TRUE(scriptedDevice->requests().empty());

    // An empty reply fails in the send already, so the "too short" line never comes.
    scriptedDevice->acceptConfiguration();
    // Scripts the next answer with no parameter bytes.
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({}));
    EXPECT_FALSE(feature->SetSwapMode(true));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    const std::string text = trace.text();
    // The first line is left by the refused mark in the earlier call, the second by the empty
    // answer.
    EXPECT_NE(text.find("SetSwapMode set_configured failed"), std::string::npos);
    EXPECT_NE(text.find("SetSwapMode sendFeatureCommand failed"), std::string::npos);
    EXPECT_EQ(text.find("sendFeatureCommand failed, CommandResponseTooShort"), std::string::npos);
}

// Each report row gives a function index, software id, payload, expected event lines and job name.
// Only function 1 answers produce an event, 0x07 reads as swapped like any nonzero byte, and an
// empty payload produces nothing.
TEST_F(Feature2005ButtonSwapCancelTest, AnotherProgramsSetIsReported) {
    auto feature = scripted<Feature2005ButtonSwapCancel>(kId);
    Recorder recorder;
    // manual_subscribe is reached through the IFeature2005ButtonSwapCancel reference rather than
    // on the concrete feature.
    devio::IFeature2005ButtonSwapCancel& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature2005ButtonSwapCancel::SettingChange::onSettingChange";
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"set off", 1, 5u, {0x00}, {"5 0"}, job},
                                   {"set on", 1, 2u, {0x07}, {"2 1"}, job},
                                   {"get", 0, 5u, {0x01}, {}, job},
                                   {"empty", 1, 5u, {}, {}, job},
                               });
}

TEST_F(Feature2005ButtonSwapCancelTest, FoundByLookupAndOtherProgramsRepliesArrive) {
    // A null output still sends a request, and each of the two reads goes to the device, giving 2.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2005ButtonSwapCancel>(
                  kId, 0, {0x01}, [](auto& f) { return f.GetSwapMode(nullptr); }),
              2u);
    Recorder recorder;
    feature<devio::IFeature2005ButtonSwapCancel>()->manual_subscribe(&recorder, executor());
    // A function 1 answer with payload 0x01 and software id 5, sent on behalf of another program,
    // must arrive as "5 1".
    otherProgramReply(kId, 1, {0x01}, 5);
    // delivered() must succeed before the recorder is read.
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"5 1"});
}

} // namespace feature2005_test
