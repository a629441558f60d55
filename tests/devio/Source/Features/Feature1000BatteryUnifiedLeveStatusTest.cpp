// Battery level, feature 0x1000: the two reads with their minimum lengths and unsigned bytes, the
// cached capability, and the announcement whatever its function id.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1000_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr std::uint16_t kBatteryId = 0x1000;
// The level/status read uses function 0 and the capability read function 1.
constexpr int kLevelStatusFunction = 0;
constexpr int kCapabilityFunction = 1;
// Job name counted once per posted level/status announcement.
constexpr const char* kLevelStatusJob = "Feature1000BatteryUnifiedLeveStatus::Report::onBatteryLevelStatus";

// Logs each announcement as "level next status" in decimal.
class LevelRecorder : public devio::IIFeature1000BatteryUnifiedLevelStatus::Report {
public:
    void onBatteryLevelStatus(short level, short next, short status) override {
        log.add(std::to_string(level) + ' ' + std::to_string(next) + ' ' + std::to_string(status));
    }
    testsupport::EventLog log;
};

class Feature1000BatteryUnifiedLeveStatusTest : public testsupport::FeatureFixture {};

TEST_F(Feature1000BatteryUnifiedLeveStatusTest, ShortPayloadsFailBelowEachReadsMinimumAndWriteNothing) {
    // Each flag says whether that read should succeed for the payload. Level/status needs three
    // bytes and capability five.
    struct Case {
        Bytes payload;
        bool level_status_read;
        bool capability_read;
    };
    const Case cases[] = {
        {{0x10, 0x20}, false, false},
        {{0x10, 0x20, 0x01}, true, false},
        {{0x10, 0x20, 0x01, 0x02}, true, false},
        {{0x10, 0x20, 0x01, 0x02, 0x05}, true, true},
    };
    // The scripted device answers with the exact bytes given, unpadded, so each read's minimum
    // length can be probed.
    auto battery = scripted<devio::Feature1000BatteryUnifiedLeveStatus>(kBatteryId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.size());
        short level = -1;
        short next = -1;
        short status = -1;
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.payload));
        sentinel();
        EXPECT_EQ(battery->GetBatteryLevelStatus(&level, &next, &status), c.level_status_read);
        EXPECT_EQ(lastScriptedFunction(), kLevelStatusFunction);
        // Level/status is always asked uncached, while capability is requested cached and with no
        // parameters.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
        if (c.level_status_read) {
            EXPECT_EQ(level, 0x10);
            EXPECT_EQ(next, 0x20);
            EXPECT_EQ(status, 1);
        } else {
            // A too-short answer records `CommandResponseTooShort` with no text or system code,
            // and leaves every output at -1.
            EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
            EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
            EXPECT_EQ(devio::errcode_sys, 0u);
            EXPECT_EQ(level, -1);
            EXPECT_EQ(next, -1);
            EXPECT_EQ(status, -1);
        }

        short levels = -1;
        short flags = -1;
        unsigned int life = 99;
        unsigned int critical = 99;
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.payload));
        EXPECT_EQ(battery->GetBatteryCapability(&levels, &flags, &life, &critical), c.capability_read);
        EXPECT_EQ(lastScriptedFunction(), kCapabilityFunction);
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
        EXPECT_TRUE(lastScriptedParams().empty());
        if (c.capability_read) {
            EXPECT_EQ(levels, 0x10);
            EXPECT_EQ(flags, 0x20);
            // Nominal life is bytes 2 and 3 big-endian: 0x01, 0x02 gives 0x0102.
            EXPECT_EQ(life, 0x0102u);
            EXPECT_EQ(critical, 5u);
        } else {
            EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
            EXPECT_EQ(levels, -1);
            EXPECT_EQ(life, 99u);
            EXPECT_EQ(critical, 99u);
        }
    }
}

TEST_F(Feature1000BatteryUnifiedLeveStatusTest, BytesReadUnsignedAndTheCapabilityComesFromTheCacheTheSecondTime) {
    listFeature(kBatteryId);
    // Bytes with the top bit set must decode as 200, 255 and 128, not as negative values.
    sim->onFeature(kBatteryId, kLevelStatusFunction, [](const auto&) { return SimReply::ok({0xC8, 0xFF, 0x80}); });
    sim->onFeature(kBatteryId, kCapabilityFunction,
                   [](const auto&) { return SimReply::ok({0xFE, 0x81, 0x01, 0x2C, 0xF0}); });
    auto battery = feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    ASSERT_NE(battery, nullptr);
    const testsupport::DevioTraceCapture trace(2);

    short level = 0;
    short next = 0;
    short status = 0;
    ASSERT_TRUE(battery->GetBatteryLevelStatus(&level, &next, &status)) << devio::errstring();
    EXPECT_EQ(level, 200);
    EXPECT_EQ(next, 255);
    EXPECT_EQ(status, 128);
    // Null outputs still ask the device, every time.
    ASSERT_TRUE(battery->GetBatteryLevelStatus(nullptr, nullptr, nullptr));
    // Two level/status reads send two requests: this read is never cached.
    EXPECT_EQ(requestsTo(kBatteryId, kLevelStatusFunction).size(), 2u);

    // Both capability reads succeed, but only one request reaches the device, so the second comes
    // from the cache. Nominal life 0x012C is 300 and the critical level 0xF0 is 240.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        short levels = 0;
        short flags = 0;
        unsigned int life = 0;
        unsigned int critical = 0;
        ASSERT_TRUE(battery->GetBatteryCapability(&levels, &flags, &life, &critical)) << devio::errstring();
        EXPECT_EQ(levels, 254);
        EXPECT_EQ(flags, 0x81);
        EXPECT_EQ(life, 300u);
        EXPECT_EQ(critical, 240u);
    }
    EXPECT_EQ(requestsTo(kBatteryId, kCapabilityFunction).size(), 1u);

    // The log sets the function text apart from the arguments with a space.
    const std::string text = trace.text();
    // Each read logs its decoded values once: the level read with null outputs too, and the cached
    // capability read as well.
    EXPECT_EQ(occurrences(text, "Feature1000BatteryUnifiedLeveStatus::GetBatteryLevelStatus (*BatteryDischargeLevel = "
                                "200, *BatteryDischargeNextLevel = 255, *BatteryStatus = 128)"),
              2u);
    EXPECT_EQ(occurrences(text, "Feature1000BatteryUnifiedLeveStatus::GetBatteryCapability (*NumberOfLevels = 254, "
                                "*Flags = 129, *NominalBatteryLife = 300, *BatteryCriticalLevel = 240)"),
              2u);
}

TEST_F(Feature1000BatteryUnifiedLeveStatusTest, EveryNotificationAnnouncesTheLevelStatusWhateverItsFunction) {
    listFeature(kBatteryId);
    auto battery = feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    ASSERT_NE(battery, nullptr);
    LevelRecorder recorder;
    battery->manual_subscribe(&recorder, executor());
    // Function ids 0, 1, 7 and 15 each produce the same announcement.
    for (const int function : {0, 1, 7, 15}) {
        SCOPED_TRACE(function);
        recorder.log.clear();
        notify(kBatteryId, function, {0xC8, 0x32, 0x02});
        ASSERT_TRUE(delivered());
        EXPECT_EQ(recorder.log.events(), std::vector<std::string>{"200 50 2"});
    }
    // One job per notification, four in all.
    EXPECT_EQ(jobsNamed(kLevelStatusJob), 4u);

    // A notification the engine did not pad, handed over directly.
    auto direct = scripted<devio::Feature1000BatteryUnifiedLeveStatus>(kBatteryId);
    devio::IFeature1000BatteryUnifiedLevelStatus& announcer = *direct;
    announcer.manual_subscribe(&recorder, executor());
    sentinel();
    // Two bytes are below the three an announcement needs. The call records
    // `CommandResponseTooShort` and posts nothing, so the job count only reaches 5 with the
    // three-byte report.
    direct->onFeatureReport(3, {0x01, 0x02});
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    direct->onFeatureReport(3, {0x01, 0x02, 0x03});
    EXPECT_EQ(jobsNamed(kLevelStatusJob), 5u);
    EXPECT_EQ(recorder.log.events().back(), "1 2 3");
}

TEST_F(Feature1000BatteryUnifiedLeveStatusTest, ABatteryThatDrainsAnnouncesItAndReadsFollow) {
    listFeature(kBatteryId);
    auto battery = feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    ASSERT_NE(battery, nullptr);
    LevelRecorder recorder;
    battery->manual_subscribe(&recorder, executor());
    testsupport::SimBattery drained;
    drained.level = 5;
    drained.next_level = 0;
    drained.status = 0;
    drained.critical_level = 10;
    // Changing the simulated battery makes the device announce the new level; that is the only
    // event the recorder logs.
    sim->setBattery(drained);
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{"5 0 0"});

    short level = 0;
    short status = -1;
    unsigned int critical = 0;
    // Null outputs may be mixed with real ones. Only the non-null ones are written.
    ASSERT_TRUE(battery->GetBatteryLevelStatus(&level, nullptr, &status));
    ASSERT_TRUE(battery->GetBatteryCapability(nullptr, nullptr, nullptr, &critical));
    EXPECT_EQ(level, 5);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(critical, 10u);
}

TEST_F(Feature1000BatteryUnifiedLeveStatusTest, FailedReadsKeepTheDevicesErrorAndWriteNothing) {
    listFeature(kBatteryId);
    // Every level/status request fails with a device error.
    sim->onFeature(kBatteryId, kLevelStatusFunction, [](const auto&) { return SimReply::fail(0x05); });
    auto battery = feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    ASSERT_NE(battery, nullptr);
    short level = -1;
    EXPECT_FALSE(battery->GetBatteryLevelStatus(&level, nullptr, nullptr));
    EXPECT_NE(devio::errcode, ErrorCode::Success);
    // The failure keeps the device's own error rather than reporting a short answer, and leaves
    // `level` at -1.
    EXPECT_NE(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(level, -1);

    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    unsigned int life = 7;
    EXPECT_FALSE(battery->GetBatteryLevelStatus(&level, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(battery->GetBatteryCapability(nullptr, nullptr, &life, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(life, 7u);
    // A gone device is sent no request at all. Even the never-read capability fails without
    // asking, and the outputs keep their values.
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1000_test
