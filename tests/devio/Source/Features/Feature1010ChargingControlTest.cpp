// Charging control, feature 0x1010: one mode byte each way.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1010ChargingControl.h"
#include "support/FeatureFixture.h"

namespace feature1010_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kChargingId = 0x1010;

class Feature1010ChargingControlTest : public testsupport::FeatureFixture {};

TEST_F(Feature1010ChargingControlTest, ChargingModeIsOneByteEachWay) {
    auto charging = scripted<devio::Feature1010ChargingControl>(kChargingId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    // The mode goes out as the single parameter byte, and setting is never cached.
    EXPECT_TRUE(charging->SetChargingControlMode(0x02));
    EXPECT_EQ(lastScriptedParams(), Bytes{0x02});
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);

    Byte mode = 0xAA;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01}));
    // A one-byte answer is too short. `mode` keeps 0xAA until a three-byte answer gives byte 0.
    EXPECT_FALSE(charging->GetChargingControlMode(mode));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(mode, 0xAA);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x00, 0x00}));
    ASSERT_TRUE(charging->GetChargingControlMode(mode));
    EXPECT_EQ(mode, 0x01);
}

TEST_F(Feature1010ChargingControlTest, TheClassIsFoundAndAGoneDeviceIsAskedNothing) {
    listFeature(kChargingId);
    auto charging = feature<devio::IFeature1010ChargingControl>();
    // Listing the feature makes the device hand out this class through its interface.
    ASSERT_NE(charging, nullptr) << devio::errstring();
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    Byte mode = 9;
    EXPECT_FALSE(charging->GetChargingControlMode(mode));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(mode, 9);
    EXPECT_FALSE(charging->SetChargingControlMode(1));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    // Both calls fail as `DeviceRemoved` without any request, and `mode` stays 9.
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1010_test
