// Battery voltage, feature 0x1001: the read, the announcement and their decoding.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1001BatteryVoltage.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1001_test {

using devio::Byte;
using devio::ErrorCode;
using testsupport::SimReply;

constexpr std::uint16_t kVoltageId = 0x1001;

// Logs the announcement's marker as a number, the voltage, the three flags as 0/1 digits side by
// side, then the status bits.
class VoltageRecorder : public devio::IIFeature1001BatteryVoltage::Report {
public:
    void OnBatteryInfoChange(const devio::IIFeature1001BatteryVoltage::BatteryInfo& info) override {
        std::ostringstream line;
        line << int(info.marker) << ' ' << info.voltage << ' ' << info.flagBit7 << info.flagBit4 << info.flagBit3
             << ' ' << info.statusBits;
        log.add(line.str());
    }
    testsupport::EventLog log;
};

class Feature1001BatteryVoltageTest : public testsupport::FeatureFixture {};

TEST_F(Feature1001BatteryVoltageTest, VoltageIsReadBigEndianWithItsStatusBitsAndTheMarkerKept) {
    listFeature(kVoltageId);
    // The answer 0x0F, 0xA0 gives voltage 0x0FA0 = 4000. 0x99 sets bits 7, 4 and 3, and the status
    // bits read 1.
    sim->onFeature(kVoltageId, 0, [](const auto&) { return SimReply::ok({0x0F, 0xA0, 0x99}); });
    sim->onFeature(kVoltageId, 1, [](const auto&) { return SimReply::ok(); });
    auto battery = feature<devio::IFeature1001BatteryVoltage>();
    ASSERT_NE(battery, nullptr) << devio::errstring();
    devio::IIFeature1001BatteryVoltage::BatteryInfo info;
    // The read must not touch the marker the caller set.
    info.marker = 0x42;
    ASSERT_TRUE(battery->getBatteryInfo(info));
    EXPECT_EQ(info.voltage, 4000);
    EXPECT_TRUE(info.flagBit7 && info.flagBit4 && info.flagBit3);
    EXPECT_EQ(info.statusBits, 1);
    EXPECT_EQ(info.marker, 0x42);
    // `showBatteryStatus` goes on function 1 and accepts an empty answer.
    EXPECT_TRUE(battery->showBatteryStatus());
    EXPECT_EQ(requestsTo(kVoltageId, 1).size(), 1u);
}

TEST_F(Feature1001BatteryVoltageTest, VoltageAnnouncementCarriesTheMarkerToEverySubscriber) {
    listFeature(kVoltageId);
    auto battery = feature<devio::IFeature1001BatteryVoltage>();
    ASSERT_NE(battery, nullptr);
    VoltageRecorder first, second;
    battery->manual_subscribe(&first, executor());
    battery->manual_subscribe(&second, executor());
    // Only event 0 announces. The announcement's marker is 1 whatever the read's marker was.
    notify(kVoltageId, 1, {0x0F, 0xA0, 0x99}); // another event: dropped
    notify(kVoltageId, 0, {0x0F, 0xA0, 0x99});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"1 4000 111 1"});
    EXPECT_EQ(second.log.events(), first.log.events());
    // One job per subscriber for the single announcement.
    EXPECT_EQ(jobsNamed("IFeature1001BatteryVoltage::Report::OnBatteryInfoChange"), 2u);

    auto direct = scripted<devio::Feature1001BatteryVoltage>(kVoltageId);
    direct->devio::IFeature1001BatteryVoltage::manual_subscribe(&first, executor());
    // Given directly, three bytes are too few for an announcement, so `first` still has only its
    // earlier line.
    direct->onFeatureReport(0, {0x0F, 0xA0, 0x99});
    EXPECT_EQ(first.log.count(), 1u) << "a three-byte announcement is dropped";
}

TEST_F(Feature1001BatteryVoltageTest, FailedRequestsAndAGoneDeviceLeaveTheRecordUnwritten) {
    listFeature(kVoltageId);
    auto battery = feature<devio::IFeature1001BatteryVoltage>();
    ASSERT_NE(battery, nullptr);
    devio::IIFeature1001BatteryVoltage::BatteryInfo info;
    // Only the next request fails. On failure `info` keeps its default voltage.
    sim->injectNext(testsupport::SimFault::errorReport(0x05));
    EXPECT_FALSE(battery->getBatteryInfo(info));
    EXPECT_NE(devio::errcode, ErrorCode::Success);
    EXPECT_EQ(info.voltage, 0);

    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    EXPECT_FALSE(battery->getBatteryInfo(info));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(battery->showBatteryStatus());
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    // Neither call reaches a removed device.
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1001_test
