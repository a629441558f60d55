// Keyboard backlight 0x1983: capabilities, the signed 16-bit configuration value with four options,
// information, and the information event (event 0 only).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1983KeyboardBacklight.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1983_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Backlight = devio::IIFeature1983KeyboardBacklight;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr std::uint16_t kId = 0x1983;

// Records each information event as its three values joined by spaces.
class InfoRecorder : public Backlight::Report {
public:
    void onBacklightEventChange(Byte a, Byte b, Backlight::BacklightStatus status) override {
        log.add(std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(status));
    }
    testsupport::EventLog log;
};

class Feature1983KeyboardBacklightTest : public testsupport::FeatureFixture {};

TEST_F(Feature1983KeyboardBacklightTest, ConfigurationValueIsSignedAndOptionsSitInTheCapabilityBits) {
    listFeature(kId);
    // Capability byte 0x0A has bits 1 and 3 set, so the second and fourth flags read true and the
    // first reads false.
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0x0A}); });
    // 0xFF, 0xFE must give the signed value -2, and the options byte 0x0F sets all four flags.
    sim->onFeature(kId, 1, [](const auto&) { return SimReply::ok({0xFF, 0xFE, 0x0F}); });
    sim->onFeature(kId, 2, [](const auto&) { return SimReply::ok(); });
    sim->onFeature(kId, 3, [](const auto&) { return SimReply::ok({0x11, 0x22, 0x33}); });
    auto backlight = feature<devio::IFeature1983KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr) << devio::errstring();
    bool flags[4] = {true, false, true, false};
    // The third output is null and is skipped, so flags[2] keeps its preset true. The first flag
    // is overwritten to false.
    ASSERT_TRUE(backlight->GetBacklightCapabilities(&flags[0], &flags[1], nullptr, &flags[3]));
    EXPECT_EQ(std::vector<bool>(flags, flags + 4), (std::vector<bool>{false, true, true, true}));

    short value = 0;
    ASSERT_TRUE(backlight->GetBacklightConfig(&value, &flags[0], &flags[1], &flags[2], &flags[3]));
    EXPECT_EQ(value, -2);
    EXPECT_EQ(std::vector<bool>(flags, flags + 4), (std::vector<bool>{true, true, true, true}));

    ASSERT_TRUE(backlight->SetBacklightConfig(0x1234, true, false, true, false));
    // 0x1234 goes high byte first, and options true, false, true, false become bits 0 and 2,
    // giving 0x05.
    EXPECT_EQ(paramsOf(requestsTo(kId, 2).back()), (Bytes{0x12, 0x34, 0x05}));

    Byte v0 = 0, v1 = 0;
    Backlight::BacklightStatus status{};
    ASSERT_TRUE(backlight->GetBacklightInfo(&v0, &v1, &status));
    EXPECT_EQ(Bytes({v0, v1, Byte(status)}), (Bytes{0x11, 0x22, 0x33}));
}

TEST_F(Feature1983KeyboardBacklightTest, OnlyEventZeroIsInformationAndShortEventsSetTheRecordFirst) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    auto backlight = feature<devio::IFeature1983KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr);
    InfoRecorder first, second;
    backlight->manual_subscribe(&first, executor());
    backlight->manual_subscribe(&second, executor());
    // Event 2 gives no callback, only the "unsupported event_id = 2" line checked below.
    notify(kId, 2, {0x01, 0x02, 0x03});
    notify(kId, 0, {0x01, 0x02, 0x03});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"1 2 3"});
    EXPECT_EQ(second.log.events(), first.log.events());
    EXPECT_EQ(jobsNamed("Feature1983KeyboardBacklight::Report::onBacklightEventChange"), 2u);

    auto direct = scripted<devio::Feature1983KeyboardBacklight>(kId);
    direct->devio::IFeature1983KeyboardBacklight::manual_subscribe(&first, executor());
    sentinel();
    // A two-byte event 0 is one short. It sets CommandResponseTooShort and adds no callback.
    direct->onFeatureReport(0, {0x01, 0x02});
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(first.log.count(), 1u);
    EXPECT_NE(trace.text().find("Received unsupported event_id = 2"), std::string::npos);
}

TEST_F(Feature1983KeyboardBacklightTest, ShortConfigurationIsRefusedAndAGoneDeviceIsAskedNothing) {
    auto over_script = scripted<devio::Feature1983KeyboardBacklight>(kId);
    short value = 7;
    // A two-byte configuration reply is refused, and the value keeps its preset 7.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x12, 0x34}));
    EXPECT_FALSE(over_script->GetBacklightConfig(&value, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(value, 7);

    listFeature(kId);
    auto backlight = feature<devio::IFeature1983KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr);
    const auto before = sim->requests().size();
    // From here the device is gone. Neither call may reach the simulator, and value stays 7.
    ASSERT_TRUE(dropDevice());
    EXPECT_FALSE(backlight->GetBacklightConfig(&value, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(backlight->SetBacklightConfig(1, false, false, false, false));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1983_test
