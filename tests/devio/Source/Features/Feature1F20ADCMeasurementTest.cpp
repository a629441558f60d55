// ADC measurement: state, sleep timeout and the extended setting, which needs feature version 4 as
// the Root feature tells it; refusals and short replies leave the last-error record alone.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1F20ADCMeasurement.h"
#include "support/EventLog.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1f20_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using ADC = devio::IFeature1F20ADCMeasurement;
using testsupport::ScriptedCase;
using testsupport::SimReply;

class Feature1F20ADCMeasurementTest : public testsupport::ScriptedFeatureFixture {
protected:
    std::shared_ptr<devio::Feature1F20ADCMeasurement> adc() {
        // Each call asks the scripted fixture for the feature bound to 0x1F20.
        return scripted<devio::Feature1F20ADCMeasurement>(0x1F20);
    }
    // The feature on a simulated device that lists it at `version`; functions 3 and 4 answer `settings`.
    std::shared_ptr<devio::Feature1F20ADCMeasurement> listed(std::uint8_t version,
                                                             Bytes settings = {0x01, 0x03}) {
        // The simulator lists the feature at the given version, so the feature learns its version
        // from the Root feature rather than from a script.
        listFeature(0x1F20, version);
        for (std::uint8_t function : {3, 4}) {
            sim->onFeature(0x1F20, function,
                           [settings](const testsupport::Report&) { return SimReply::ok(settings); });
        }
        return std::dynamic_pointer_cast<devio::Feature1F20ADCMeasurement>(feature<ADC>());
    }
};

std::string text(const ADC::DeviceState& state) {
    // The flags appear in the order bit 1, bit 0, bit 2, bit 3. For example, 0x01, 0x2C, 0x0B
    // gives measurement 0x012C = 300, and 0x0B sets bits 0, 1 and 3, so the text is "300 1 1 0 1".
    return testsupport::joined(state.measurement, state.flagBit1, state.flagBit0, state.flagBit2,
                               state.flagBit3);
}

TEST_F(Feature1F20ADCMeasurementTest, StateAndSleepTimeout) {
    ADC::DeviceState state;
    unsigned char timeout = 0;
    // GetDeviceState with 0x105 sends the single byte 0x05, while 16 is refused without a request.
    // A timeout byte of 0x1E reads as 30, and setting 45 sends 45 under function 2.
    const ScriptedCase cases[] = {
        {"state",
         {Bytes{0x01, 0x2C, 0x0B}},
         [&] { return adc()->GetDeviceState(state, 0x105); },
         true,
         {},
         0,
         {0x05},
         [&] { EXPECT_EQ(text(state), "300 1 1 0 1"); }},
        {"an index above 15", {}, [&] { return adc()->GetDeviceState(state, 16); }, false},
        {"a reply too short fails in the send",
         {Bytes{0x01, 0x2C}},
         [&] { return adc()->GetDeviceState(state, 0); },
         false,
         ErrorCode::CommandResponseTooShort,
         0,
         {0x00}},
        {"timeout",
         {Bytes{0x1E, 0, 0}},
         [&] { return adc()->GetNvSleepTimeout(timeout); },
         true,
         {},
         1,
         {},
         [&] { EXPECT_EQ(timeout, 30); }},
        {"timeout set", {Bytes{0, 0, 0}}, [&] { return adc()->SetNvSleepTimeout(45); }, true, {}, 2, {45}},
        {"a failed set",
         {std::nullopt},
         [&] { return adc()->SetNvSleepTimeout(45); },
         false,
         ErrorCode::NoResponse,
         2,
         {45}},
        {"an extended setting other than bit 0",
         {},
         [&] { return adc()->SetExtendedSetting(static_cast<ADC::SettingsFlags>(2), 1); },
         false},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

struct VersionCase {
    const char* name;
    std::uint8_t version;
    Bytes settings;
    bool sent;
    int flags;
    // 7 is the seed, so 7 in flags or value means the call left it unchanged.
    int value; // 7: left alone
};

class Feature1F20ADCMeasurementVersionTest : public Feature1F20ADCMeasurementTest,
                                             public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Feature1F20ADCMeasurementVersionTest, ExtendedSettingsFollowTheVersionTheRootGives) {
    const VersionCase& c = GetParam();
    auto feature = listed(c.version, c.settings);
    ASSERT_NE(feature, nullptr);
    // Before the first call hasExtendedSettings is false, whatever the version.
    EXPECT_FALSE(feature->hasExtendedSettings());
    auto flags = static_cast<ADC::SettingsFlags>(7);
    unsigned char value = 7;
    EXPECT_EQ(feature->GetExtendedSettings(flags, value), c.sent);
    EXPECT_EQ(feature->SetExtendedSetting(ADC::SettingBit0, 1), c.sent);
    // At version 3 nothing is sent and both seeds stay at 7. At version 4 a reply with bit 0 clear
    // gives flags 0 and leaves the value at its seed.
    EXPECT_EQ(static_cast<int>(flags), c.flags);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(feature->hasExtendedSettings(), c.sent);
    EXPECT_EQ(feature->version(), c.version);
    // At version 4 the get goes to function 3 and the set to function 4, once each. Below version
    // 4 neither request is sent.
    EXPECT_EQ(requestsTo(0x1F20, 3).size() + requestsTo(0x1F20, 4).size(), c.sent ? 2u : 0u);
    if (c.sent) {
        // The set sends bit 0 followed by the value 1.
        EXPECT_EQ(paramsOf(requestsTo(0x1F20, 4).at(0)), (Bytes{0x01, 0x01}));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Feature1F20ADCMeasurementVersionTest,
                         ::testing::Values(VersionCase{"version4", 4, {0x01, 0x03}, true, 1, 1},
                                           VersionCase{"version4Bit0Clear", 4, {0x00, 0x01}, true, 0, 7},
                                           VersionCase{"version3", 3, {0x01, 0x03}, false, 7, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Feature1F20ADCMeasurementTest, AVersionTheRootCannotGiveIsAskedAgainAndSendsNothing) {
    auto feature = listed(4);
    ASSERT_NE(feature, nullptr);
    // From here on, every Root request for a feature's version gets an error report.
    sim->injectFromNowOn(testsupport::SimFault::errorReport(0x05), sim->featureCall(0x0000, 0));
    const std::size_t asked = requestsTo(0x0000, 0).size();
    ADC::SettingsFlags flags{};
    unsigned char value = 0;
    EXPECT_FALSE(feature->GetExtendedSettings(flags, value));
    EXPECT_FALSE(feature->SetExtendedSetting(ADC::SettingBit0, 1));
    EXPECT_EQ(feature->version(), 255);
    // Each of the two calls and version() asks the Root again, three requests in all, and the
    // feature itself is never sent anything. version() reports 255 while the version is unknown.
    EXPECT_EQ(requestsTo(0x0000, 0).size(), asked + 3);
    EXPECT_TRUE(requestsTo(0x1F20).empty());

    sim->clearFaults();
    // Once the Root answers again, version() returns 4 and the feature then reports extended
    // settings.
    EXPECT_EQ(feature->version(), 4);
    EXPECT_TRUE(feature->hasExtendedSettings());
}

class StateRecorder : public devio::Subscriber<devio::IIFeature1F20ADCMeasurement::Report> {
public:
    // Logs each state in the same text form that text() builds.
    void onStatusChange(const ADC::DeviceState& state) override { log.add(text(state)); }
    testsupport::EventLog log;
};

TEST_F(Feature1F20ADCMeasurementTest, StatusChangesBecomeEvents) {
    auto feature = listed(4);
    ASSERT_NE(feature, nullptr);
    StateRecorder recorder;
    recorder.subscribe(std::static_pointer_cast<ADC>(feature), executor());
    notify(0x1F20, 0, {0x01, 0x2C, 0x0B, 0x00});
    notify(0x1F20, 1, {0x01, 0x2C, 0x0B, 0x00});
    ASSERT_TRUE(delivered());
    feature->onFeatureReport(0, {0x01, 0x2C, 0x0B});
    // Across the two notifications and the direct three-byte report, exactly one event is logged,
    // and one notification name is recorded.
    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{"300 1 1 0 1"});
    EXPECT_EQ(naming->names(),
              std::vector<std::string>{"IFeature1F20ADCMeasurement::Report::onStatusChange"});
}

} // namespace feature1f20_test
