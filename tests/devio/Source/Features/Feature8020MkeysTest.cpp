// Feature 0x8020: the count from the response cache with its trace, the LED masks and their
// refusals, and the M-key state byte of button reports.

#include "devio/Source/Features/Feature8020Mkeys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8020_test {

using devio::Byte;
using devio::Feature8020Mkeys;
using Mkey = devio::IIFeature8020Mkeys::Mkey;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

// The feature id listed on the simulated device and addressed by the handlers below.
constexpr int kId = 0x8020;

// Records the M-key state byte of each button report, in arrival order.
class Recorder : public devio::IIFeature8020Mkeys::Report {
public:
    void onButtonReport(const Byte& state) override { states.add(state); }
    testsupport::Recorded<Byte> states;
};

class Feature8020MkeysTest : public testsupport::FeatureFixture {};

// Two rounds of GetCount with a single request to function 0: the second answer comes from the
// response cache.
TEST_F(Feature8020MkeysTest, CountIsAskedOnceThenAnsweredFromTheResponseCache) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    // 0xC8 is the count 200.
    sim->onFeature(kId, 0, [](const testsupport::Report&) { return SimReply::ok({0xC8}); });
    auto feature = this->feature<devio::IFeature8020Mkeys>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    for (int round = 0; round < 2; ++round) {
        int count = 0;
        ASSERT_TRUE(feature->GetCount(count)) << devio::errstring();
        EXPECT_EQ(count, 200);
    }
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);
    // The text has no closing parenthesis (the log sets the operation apart from its values).
    const std::string text = trace.text();
    EXPECT_NE(text.find("Feature8020Mkeys::GetCount (count = 200\n"), std::string::npos) << text;
}

// A valid M-key sends a one-byte mask under function 1, and an invalid one is refused before
// anything is sent.
TEST_F(Feature8020MkeysTest, EachMkeyLightsItsMaskAndOthersAreRefusedBeforeSending) {
    struct Case {
        unsigned int mkey;
        int mask; // -1: refused
    };
    // Mkey 0 sends mask 0, and Mkeys 1 to 3 send 0x01, 0x02 and 0x04 (bit n-1 for Mkey n); 4 and
    // 255 are refused.
    const Case cases[] = {{0, 0x00}, {1, 0x01}, {2, 0x02}, {3, 0x04}, {4, -1}, {255, -1}};
    auto feature = scripted<Feature8020Mkeys>(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mkey);
        // The request count before the call, so a refusal can be checked to have sent nothing.
        const auto sent = scriptedDevice->requests().size();
        if (c.mask >= 0) {
            // An answer is queued only for accepted keys, because a refused key never reaches the
            // device.
            scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        }
        // sentinel() marks the error record, so recordUnchanged() can check that a refusal leaves
        // it as it was.
        sentinel();
        EXPECT_EQ(feature->SetMkeyLED(static_cast<Mkey>(c.mkey)), c.mask >= 0);
        if (c.mask < 0) {
            EXPECT_EQ(scriptedDevice->requests().size(), sent);
            EXPECT_TRUE(recordUnchanged());
            continue;
        }
        EXPECT_EQ(lastScriptedFunction(), 1);
        EXPECT_EQ(lastScriptedParams(), Bytes{static_cast<Byte>(c.mask)});
    }
    expectEachFailsOnceTheDeviceIsGone<Feature8020Mkeys>(
        feature, {{"GetCount", [](Feature8020Mkeys& f) { int c = 0; return f.GetCount(c); }},
                  {"SetMkeyLED", [](Feature8020Mkeys& f) { return f.SetMkeyLED(devio::IIFeature8020Mkeys::Mkey1); }}});
}

TEST_F(Feature8020MkeysTest, ButtonReportsCarryTheStateByteOfFunctionZeroOnly) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8020Mkeys>();
    ASSERT_NE(feature, nullptr);
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // Function 0 carries two bytes, but only the first, 0x05, is delivered; function 1 delivers
    // nothing.
    notify(kId, 0, {0x05, 0xFF});
    notify(kId, 1, {0x06});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.states.all(), Bytes{0x05});
    // A single job was named for the one delivered report.
    EXPECT_EQ(naming->names(), std::vector<std::string>{"IFeature8020Mkeys::Report::onButtonReport"});
}

} // namespace feature8020_test
