// Unified battery, feature 0x1004: its status read and its announcement decode the same bytes
// differently; short answers only the scripted device can give.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1004UnifiedBattery.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1004_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;
using Level = devio::IIFeature1004UnifiedBattery::BatteryLevel;
using Charging = devio::IIFeature1004UnifiedBattery::ChargingStatus;
using Power = devio::IIFeature1004UnifiedBattery::ExternalPowerStatus;

constexpr std::uint16_t kUnifiedId = 0x1004;

// Logs value, level name, and charging and power as numbers.
class StatusRecorder : public devio::IIFeature1004UnifiedBattery::BatteryStatus {
public:
    void onBatteryStatus(unsigned int value, Level level, Charging charging, Power power) override {
        std::ostringstream line;
        line << value << ' ' << level << ' ' << unsigned(charging) << ' ' << unsigned(power);
        log.add(line.str());
    }
    testsupport::EventLog log;
};

class Feature1004UnifiedBatteryTest : public testsupport::FeatureFixture {};

TEST_F(Feature1004UnifiedBatteryTest, UnifiedStatusReadAndAnnouncementDecodeTheSameBytesDifferently) {
    struct Case {
        const char* name;
        Bytes payload;
        unsigned int value;
        // When no level bit is set, the read leaves `level` at what the caller passed (`Low`
        // here), while the announcement reports `Full`.
        Level read_level; // the caller's value when no level bit is set
        unsigned charging, power;
        std::string announced;
    };
    // Byte 0 is the value and byte 1 the level bits, where 0x03 gives Critical. The read copies
    // bytes 2 and 3 whole (11 and 0xF9), while the announcement keeps only low bits and gives 3
    // and 1.
    const Case cases[] = {
        {"no level bit", {0x37, 0x00, 0x01, 0x02}, 0x37, Level::Low, 1, 2, "55 Full 1 2"},
        {"critical wins over low", {0x05, 0x03, 0x00, 0x00}, 5, Level::Critical, 0, 0, "5 Critical 0 0"},
        {"good", {0x50, 0x0C, 0x00, 0x00}, 0x50, Level::Good, 0, 0, "80 Good 0 0"},
        {"whole status bytes on a read", {0x10, 0x08, 0x0B, 0xF9}, 0x10, Level::Full, 11, 0xF9, "16 Full 3 1"},
    };
    listFeature(kUnifiedId);
    auto battery = feature<devio::IFeature1004UnifiedBattery>();
    ASSERT_NE(battery, nullptr);
    StatusRecorder recorder;
    battery->manual_subscribe(&recorder, executor());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is changed per case. It captures `c` by reference, which stays valid because
        // `cases` outlives the loop.
        sim->onFeature(kUnifiedId, 1, [&c](const auto&) { return SimReply::ok(c.payload); });
        unsigned int value = 0;
        Level level = Level::Low;
        Charging charging{};
        Power power{};
        ASSERT_TRUE(battery->GetStatus(&value, &level, &charging, &power));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(level, c.read_level);
        EXPECT_EQ(unsigned(charging), c.charging);
        EXPECT_EQ(unsigned(power), c.power);

        recorder.log.clear();
        // Event 1 is ignored. Only event 0 reaches the recorder, so each case logs exactly one
        // line.
        notify(kUnifiedId, 1, c.payload); // only event 0 announces
        notify(kUnifiedId, 0, c.payload);
        ASSERT_TRUE(delivered());
        EXPECT_EQ(recorder.log.events(), std::vector<std::string>{c.announced});
    }
    EXPECT_EQ(jobsNamed("IFeature1004UnifiedBattery::BatteryStatus::onBatteryStatus"), std::size(cases));
}

TEST_F(Feature1004UnifiedBatteryTest, UnifiedShortRepliesFailBelowTheirMinimumAndTheMissingPowerByteReadsZero) {
    auto battery = scripted<devio::Feature1004UnifiedBattery>(kUnifiedId);
    unsigned int value = 9;
    Level level = Level::Low;
    Charging charging{7};
    Power power{7};
    // Two bytes are below the status read's minimum of three. The outputs keep their values.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x01}));
    EXPECT_FALSE(battery->GetStatus(&value, &level, &charging, &power));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(level, Level::Low);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x01, 0x02}));
    ASSERT_TRUE(battery->GetStatus(&value, nullptr, &charging, &power));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(unsigned(charging), 2u);
    // With no fourth byte, power reads 0.
    EXPECT_EQ(unsigned(power), 0u);

    devio::IIFeature1004UnifiedBattery::Capabilities capabilities = 0;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x0F, 0x03, 0x00}));
    // Capabilities come from byte 1 and need at least two bytes, so the one-byte answer below
    // fails as too short.
    ASSERT_TRUE(battery->GetCapabilities(nullptr, &capabilities));
    EXPECT_EQ(capabilities, 0x03);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x0F}));
    EXPECT_FALSE(battery->GetCapabilities(nullptr, &capabilities));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    // `ShowBatteryStatus` accepts an answer of three zero bytes.
    EXPECT_TRUE(battery->ShowBatteryStatus());
}

TEST_F(Feature1004UnifiedBatteryTest, LevelNamesAndAGoneDevice) {
    // A value past the four named levels prints "Unknown".
    const std::pair<unsigned, const char*> names[] = {{0, "Critical"}, {1, "Low"}, {2, "Good"}, {3, "Full"}, {4, "Unknown"}};
    for (const auto& [value, name] : names) {
        std::ostringstream out;
        out << static_cast<Level>(value);
        EXPECT_EQ(out.str(), name);
    }
    listFeature(kUnifiedId);
    auto battery = feature<devio::IFeature1004UnifiedBattery>();
    ASSERT_NE(battery, nullptr);
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    unsigned int value = 9;
    EXPECT_FALSE(battery->GetStatus(&value, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(value, 9u);
    EXPECT_FALSE(battery->GetCapabilities(nullptr, nullptr));
    EXPECT_FALSE(battery->ShowBatteryStatus());
    // None of the three calls sends a request to the removed device.
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1004_test
