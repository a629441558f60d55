// The racing features as a device's discovery finds them, and their state shared by several
// threads over the simulated device.

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature807ARpmIndicator.h"
#include "devio/Source/Features/Feature807BRpmLedPattern.h"
#include "devio/Source/Features/Feature80A3LegacyAxisResponseCurve.h"
#include "devio/Source/Features/Feature80A4AxisResponseCurve.h"
#include "devio/Source/Features/Feature80D0CombinedPedals.h"
#include "devio/Source/Features/Feature8123ForceFeedback.h"
#include "devio/Source/Features/Feature8127DualClutch.h"
#include "devio/Source/Features/Feature8130DisplayGameData.h"
#include "devio/Source/Features/Feature8131CenterSpring.h"
#include "devio/Source/Features/Feature8132AxisMapping.h"
#include "devio/Source/Features/Feature8133GlobalDamping.h"
#include "devio/Source/Features/Feature8134BrakeForce.h"
#include "devio/Source/Features/Feature8135PedalStatus.h"
#include "devio/Source/Features/Feature8136TorqueLimit.h"
#include "devio/Source/Features/Feature8137ConfigurationProfiles.h"
#include "devio/Source/Features/Feature8138OperatingRange.h"
#include "devio/Source/Features/Feature8139Quavera.h"
#include "support/FeatureFixture.h"

namespace {

using testsupport::SimFault;
using testsupport::SimReply;

class RacingFeatureRegistryTest : public testsupport::FeatureFixture {
protected:
    // The device lists `id`; its lookup by interface I gives an object of class C.
    template <typename I, typename C>
    void expectFound(std::uint16_t id) {
        SCOPED_TRACE(id);
        listFeature(id);
        const auto found = feature<I>();
        ASSERT_NE(found, nullptr) << devio::errstring();
        EXPECT_NE(std::dynamic_pointer_cast<C>(found), nullptr);
    }

    // Until the simulated device holds `count` answers back.
    bool holding(std::size_t count) {
        return sim->waitFor([count](const testsupport::SimulatedHidppDevice::Counts& counts) {
            return counts.held == count;
        });
    }
};

TEST_F(RacingFeatureRegistryTest, EachIdGivesItsClass) {
    using namespace devio;
    expectFound<IFeature807ARpmIndicator, Feature807ARpmIndicator>(0x807A);
    expectFound<IFeature807BRpmLedPattern, Feature807BRpmLedPattern>(0x807B);
    expectFound<IFeature80A3LegacyAxisResponseCurve, Feature80A3LegacyAxisResponseCurve>(0x80A3);
    expectFound<IFeature80A4AxisResponseCurve, Feature80A4AxisResponseCurve>(0x80A4);
    expectFound<IFeature80D0CombinedPedals, Feature80D0CombinedPedals>(0x80D0);
    expectFound<IFeature8123ForceFeedback, Feature8123ForceFeedback>(0x8123);
    expectFound<IFeature8127DualClutch, Feature8127DualClutch>(0x8127);
    expectFound<IFeature8130DisplayGameData, Feature8130DisplayGameData>(0x8130);
    expectFound<IFeature8131CenterSpring, Feature8131CenterSpring>(0x8131);
    expectFound<IFeature8132AxisMapping, Feature8132AxisMapping>(0x8132);
    expectFound<IFeature8133GlobalDamping, Feature8133GlobalDamping>(0x8133);
    expectFound<IFeature8134BrakeForce, Feature8134BrakeForce>(0x8134);
    expectFound<IFeature8135PedalStatus, Feature8135PedalStatus>(0x8135);
    expectFound<IFeature8136TorqueLimit, Feature8136TorqueLimit>(0x8136);
    expectFound<IFeature8137ConfigurationProfiles, Feature8137ConfigurationProfiles>(0x8137);
    expectFound<IFeature8138OperatingRange, Feature8138OperatingRange>(0x8138);
    expectFound<IFeature8139Quavera, Feature8139Quavera>(0x8139);
}

// The second caller arrives while the first holds the table's reading open: it waits for that
// reading and sees its result, and the table is read once.
TEST_F(RacingFeatureRegistryTest, FirstDisplayQueriesOfTwoThreadsShareOneReading) {
    constexpr std::uint16_t kId = 0x8130;
    listFeature(kId);
    sim->onFeature(kId, 0, [](const testsupport::Report&) { return SimReply::ok({1}); });
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return SimReply::ok({0x44, 3}); });
    auto display = feature<devio::IFeature8130DisplayGameData>();
    ASSERT_NE(display, nullptr);
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 0));

    auto first = std::async(std::launch::async, [display] { return display->layoutCSupported(); });
    ASSERT_TRUE(holding(1));
    auto second = std::async(std::launch::async, [display] { return display->layoutCSupported(); });
    EXPECT_EQ(sim->releaseHeld(), 1u);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
}

// The second start arrives while the first one's request is in flight: it waits, finds an update
// under way and is refused without a request.
TEST_F(RacingFeatureRegistryTest, TwoUpdatesStartedAtOnceAcceptOne) {
    constexpr std::uint16_t kId = 0x80A4;
    listFeature(kId);
    sim->onFeature(kId, 3, [](const testsupport::Report&) { return SimReply::ok({}); });
    auto curve = feature<devio::IFeature80A4AxisResponseCurve>();
    ASSERT_NE(curve, nullptr);
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 3));

    auto first = std::async(std::launch::async, [curve] { return curve->startUpdate(1); });
    ASSERT_TRUE(holding(1));
    auto second = std::async(std::launch::async, [curve] { return curve->startUpdate(2); });
    EXPECT_EQ(sim->releaseHeld(), 1u);
    EXPECT_TRUE(first.get());
    EXPECT_FALSE(second.get());
    const auto starts = requestsTo(kId, 3);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(paramsOf(starts[0]).at(0), 1);
}

} // namespace
