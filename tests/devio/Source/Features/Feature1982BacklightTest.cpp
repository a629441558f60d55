// Backlight 0x1982: configuration with supported options and effects, information, effect, and the
// information event (event 0 only).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1982Backlight.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1982_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Backlight = devio::IIFeature1982Backlight;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr std::uint16_t kId = 0x1982;

// Records each information event as its four values joined by spaces.
class InfoRecorder : public Backlight::Report {
public:
    void onBacklightInfoEvent(Byte a, Byte b, Backlight::BacklightStatus status,
                              Backlight::BacklightEffect effect) override {
        // The status and effect enum values are printed as numbers, so 0x03 and 0x04 show as 3 and
        // 4.
        log.add(std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(status) + ' ' +
                std::to_string(effect));
    }
    testsupport::EventLog log;
};

class Feature1982BacklightTest : public testsupport::FeatureFixture {};

TEST_F(Feature1982BacklightTest, ConfigurationOptionsAndEffectsAreReadBitByBit) {
    listFeature(kId);
    // Reading the five bytes against the checks below: 0x01 sets config0, 0x05 sets option0 and
    // option2 but not option1, 0x07 marks all three options supported, and 0x7F yields seven
    // effects, all true.
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0x01, 0x05, 0x07, 0x7F, 0x00}); });
    // The function 2 reply is returned field by field, with no change.
    sim->onFeature(kId, 2, [](const auto&) { return SimReply::ok({0x11, 0x22, 0x33, 0x04}); });
    auto backlight = feature<devio::IFeature1982Backlight>();
    ASSERT_NE(backlight, nullptr) << devio::errstring();
    Backlight::Configuration config;
    Backlight::SupportedOptions supported;
    Backlight::BacklightEffectList effects{};
    ASSERT_TRUE(backlight->GetBacklightConfig(&config, &supported, &effects));
    EXPECT_TRUE(config.config0 && config.option0 && !config.option1 && config.option2);
    EXPECT_TRUE(supported.option0 && supported.option1 && supported.option2);
    EXPECT_EQ(effects, (Backlight::BacklightEffectList{true, true, true, true, true, true, true}));

    Byte v0 = 0, v1 = 0;
    Backlight::BacklightStatus status{};
    Backlight::BacklightEffect effect{};
    ASSERT_TRUE(backlight->GetBacklightInfo(&v0, &v1, &status, &effect));
    EXPECT_EQ(Bytes({v0, v1, Byte(status), Byte(effect)}), (Bytes{0x11, 0x22, 0x33, 0x04}));
}

TEST_F(Feature1982BacklightTest, SettersPackTheirBytesAndAShortConfigurationIsRefused) {
    auto backlight = scripted<devio::Feature1982Backlight>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    ASSERT_TRUE(backlight->SetBacklightConfig({true, false, true, true}, Backlight::BacklightEffect{3}));
    // Flags {true, false, true, true} and effect 3 pack into 0x01, 0x06, 0x03. The first flag
    // alone forms byte 0, and the next three form bits 0 to 2 of byte 1 (false, true, true gives
    // 0x06).
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x01, 0x06, 0x03}));
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    ASSERT_TRUE(backlight->SetBacklightEffect(Backlight::BacklightEffect{5}));
    EXPECT_EQ(lastScriptedParams(), Bytes{0x05});
    // The request for the effect setter carries 3 in the upper nibble of its byte 3.
    EXPECT_EQ(scriptedDevice->requests().back().command[3] >> 4, 3);

    Backlight::Configuration config{true, true, true, true};
    // Four bytes are too short for the configuration reply, so the call fails before writing any
    // output. The values preset to true survive.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(backlight->GetBacklightConfig(&config, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_TRUE(config.config0 && config.option0) << "outputs untouched";
}

TEST_F(Feature1982BacklightTest, OnlyEventZeroIsInformationAndShortEventsSetTheRecordFirst) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    auto backlight = feature<devio::IFeature1982Backlight>();
    ASSERT_NE(backlight, nullptr);
    InfoRecorder first, second;
    backlight->manual_subscribe(&first, executor());
    backlight->manual_subscribe(&second, executor());
    // Event 1 is not information. It produces no callback and only an "unsupported event_id" trace
    // line, checked at the end.
    notify(kId, 1, {0x01, 0x02, 0x03, 0x04});
    notify(kId, 0, {0x01, 0x02, 0x03, 0x04});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"1 2 3 4"});
    EXPECT_EQ(second.log.events(), first.log.events());
    EXPECT_EQ(jobsNamed("Feature1982Backlight::Report::onBacklightInfoEvent"), 2u);

    auto direct = scripted<devio::Feature1982Backlight>(kId);
    direct->devio::IFeature1982Backlight::manual_subscribe(&first, executor());
    // Three bytes are still accepted for event 0, and the missing fourth byte is passed as effect
    // 0.
    direct->onFeatureReport(0, {0x01, 0x02, 0x03});
    EXPECT_EQ(first.log.events().back(), "1 2 3 0") << "the missing effect byte reads 0";
    sentinel();
    // With only two bytes, event 7 fails the length check first. The error is set and the
    // unsupported-event line is not traced for 7, as the last check confirms.
    direct->onFeatureReport(7, {0x01, 0x02});
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(first.log.count(), 2u);
    const auto text = trace.text();
    EXPECT_NE(text.find("Received unsupported event_id = 1"), std::string::npos);
    EXPECT_EQ(text.find("Received unsupported event_id = 7"), std::string::npos);
}

// After the device is dropped, both the getter and the setter fail without a request, and the
// getter leaves 9 in place.
TEST_F(Feature1982BacklightTest, GoneDeviceIsAskedNothing) {
    listFeature(kId);
    auto backlight = feature<devio::IFeature1982Backlight>();
    ASSERT_NE(backlight, nullptr);
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    Byte v0 = 9;
    EXPECT_FALSE(backlight->GetBacklightInfo(&v0, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(v0, 9);
    EXPECT_FALSE(backlight->SetBacklightEffect(Backlight::BacklightEffect{1}));
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1982_test
