// Feature 0x8040: the information block and brightness with their minimums, the 16-bit write, and
// brightness changes made on the device.

#include "devio/Source/Features/Feature8040BrightnessControl.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8040_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8040BrightnessControl;
using Info = devio::IIFeature8040BrightnessControl::Info;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// The feature id listed on the simulated device and addressed by the scripted requests.
constexpr int kId = 0x8040;

class Recorder : public devio::IIFeature8040BrightnessControl::Report {
public:
    void onBrightnessChanged(unsigned short brightness) override { changes.add(brightness); }
    testsupport::Recorded<unsigned short> changes;
};

class Feature8040BrightnessControlTest : public testsupport::FeatureFixture {
protected:
    // Each test gets its own scripted feature, built when the fixture is constructed.
    std::shared_ptr<Feature8040BrightnessControl> brightness = scripted<Feature8040BrightnessControl>(kId);
};

TEST_F(Feature8040BrightnessControlTest, ReadsDecodeTheirBytesOnlyFromALongEnoughReply) {
    // All fields start at 7, so any field a failed read writes would show.
    Info info{7, 7, 7};
    // Five bytes are one short of what getInfo needs, so it fails with CommandResponseTooShort and
    // leaves info as it was.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x64, 0x05, 0x01, 0x00}));
    EXPECT_FALSE(brightness->getInfo(info));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(info.word0, 7);
    // With six bytes, word0 is 0x00 0x64 = 100 (first byte more significant), byte2 is 5 and byte3
    // is 1.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x64, 0x05, 0x01, 0x00, 0x00}));
    ASSERT_TRUE(brightness->getInfo(info));
    EXPECT_EQ(info.word0, 100);
    EXPECT_EQ(info.byte2, 5);
    EXPECT_EQ(info.byte3, 1);
    EXPECT_EQ(lastScriptedFunction(), 0);

    unsigned short level = 0;
    // 01 F4 decodes to 0x01F4 = 500; the trailing byte is ignored.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0xF4, 0x00}));
    ASSERT_TRUE(brightness->getBrightness(level));
    EXPECT_EQ(level, 0x01F4);
    EXPECT_EQ(lastScriptedFunction(), 1);
    // The brightness read bypasses the response cache, since the value can change on the device.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
}

TEST_F(Feature8040BrightnessControlTest, WriteSendsSixteenBitsMostSignificantFirst) {
    scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
    // 500 = 0x01F4 goes out as the two bytes 01 F4, most significant first, under function 2.
    EXPECT_TRUE(brightness->setBrightness(0x01F4));
    EXPECT_EQ(lastScriptedFunction(), 2);
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x01, 0xF4}));

    expectEachFailsOnceTheDeviceIsGone<Feature8040BrightnessControl>(
        brightness, {{"getInfo", [](Feature8040BrightnessControl& f) { Info i; return f.getInfo(i); }},
                     {"getBrightness",
                      [](Feature8040BrightnessControl& f) { unsigned short b = 0; return f.getBrightness(b); }},
                     {"setBrightness", [](Feature8040BrightnessControl& f) { return f.setBrightness(1); }}});
}

TEST_F(Feature8040BrightnessControlTest, ChangesOfEventZeroWithTwoBytesReachTheSubscribers) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8040BrightnessControl>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // Event 0 with 00 32 is a brightness change to 0x0032 = 50.
    notify(kId, 0, {0x00, 0x32});
    // Event 1 is not a brightness change, and neither is the one-byte event 0 passed directly
    // below.
    notify(kId, 1, {0x00, 0x33});
    ASSERT_TRUE(delivered());
    std::dynamic_pointer_cast<Feature8040BrightnessControl>(feature)->onFeatureReport(0, {0x01});
    EXPECT_EQ(recorder.changes.all(), std::vector<unsigned short>{50});
    // Only the single change from event 0 produced a named job.
    EXPECT_EQ(naming->names(), std::vector<std::string>{"Feature8040BrightnessControl::Report::onBrightnessChanged"});
}

} // namespace feature8040_test
