// Feature 0x8030: the LED byte, and bit 0 of button reports.

#include "devio/Source/Features/Feature8030MR.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8030_test {

using devio::Byte;
using devio::Feature8030MR;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// The feature id listed on the simulated device and addressed by every request here.
constexpr int kId = 0x8030;

// Records the on or off state of each button report, in arrival order.
class Recorder : public devio::IIFeature8030MR::Report {
public:
    void onButtonReport(const bool& state) override { states.add(state); }
    testsupport::Recorded<bool> states;
};

class Feature8030MRTest : public testsupport::FeatureFixture {};

// SetLED sends 1 for on and 0 for off as its only parameter under function 0.
TEST_F(Feature8030MRTest, LedSendsOneOrZeroUnderFunctionZero) {
    auto feature = scripted<Feature8030MR>(kId);
    for (const bool on : {true, false}) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        EXPECT_TRUE(feature->SetLED(on));
        EXPECT_EQ(lastScriptedFunction(), 0);
        EXPECT_EQ(lastScriptedParams(), Bytes{static_cast<Byte>(on)});
    }
    // A refused request makes SetLED return false and leaves the device's error code in errcode.
    scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20Busy));
    EXPECT_FALSE(feature->SetLED(true));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp20Busy);
    expectEachFailsOnceTheDeviceIsGone<Feature8030MR>(
        feature, {{"SetLED", [](Feature8030MR& f) { return f.SetLED(false); }}});
}

TEST_F(Feature8030MRTest, ButtonReportsCarryBitZeroOfTheFirstByte) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8030MR>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // 0xFE has bit 0 clear and gives false; 0x03 has bit 0 set and gives true; the other bits are
    // ignored.
    notify(kId, 0, {0xFE});
    notify(kId, 0, {0x03});
    // A function 1 notification is not a button report and adds no state.
    notify(kId, 1, {0x01});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.states.all(), (std::vector<bool>{false, true}));
    // One named job per delivered report, two in all.
    EXPECT_EQ(naming->names(), std::vector<std::string>(2, "IFeature8030MR::Report::onButtonReport"));
}

} // namespace feature8030_test
