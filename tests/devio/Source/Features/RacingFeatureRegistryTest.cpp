// The racing features as a device's discovery finds them, their state shared by several threads
// over the simulated device, and their requests longer than a long report on the way to it.

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

namespace racing_feature_registry_test {

using devio::Byte;
using testsupport::SimFault;
using testsupport::SimReply;

// Fixture over the simulated device, whose answers can be held back so that two threads meet
// inside one request.
class RacingFeatureRegistryTest : public testsupport::FeatureFixture {
protected:
    // The device lists `id`; its lookup by interface I gives an object of class C.
    template <typename I, typename C>
    void expectFound(std::uint16_t id) {
        SCOPED_TRACE(id);
        // Listing the id puts it in the device's feature table before the lookup by interface. The
        // cast to C then checks the concrete class behind the returned pointer, which the
        // interface alone would not show.
        listFeature(id);
        const auto found = feature<I>();
        ASSERT_NE(found, nullptr) << devio::errstring();
        EXPECT_NE(std::dynamic_pointer_cast<C>(found), nullptr);
    }

    // Until the simulated device holds `count` answers back.
    bool holding(std::size_t count) {
        return sim->waitFor([count](const testsupport::SimulatedHidppDevice::Counts& counts) {
            // An exact count: each test holds one answer and waits for that one.
            return counts.held == count;
        });
    }
};

// One lookup per racing feature; an id mapped to the wrong class fails the dynamic cast in
// expectFound.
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
    // Function 0 answers {1} and function 1 answers {0x44, 3}; from this one reading both threads
    // expect layoutCSupported to be true.
    sim->onFeature(kId, 0, [](const testsupport::Report&) { return SimReply::ok({1}); });
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return SimReply::ok({0x44, 3}); });
    auto display = feature<devio::IFeature8130DisplayGameData>();
    ASSERT_NE(display, nullptr);
    // Holds back the answer to the first function-0 request, so the first thread stays inside the
    // reading until releaseHeld.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 0));

    auto first = std::async(std::launch::async, [display] { return display->layoutCSupported(); });
    // The second thread starts only once the first request is held, so it arrives while the
    // reading is still open.
    ASSERT_TRUE(holding(1));
    auto second = std::async(std::launch::async, [display] { return display->layoutCSupported(); });
    // Exactly one answer was held, the first thread's; the second thread sent no request of its
    // own.
    EXPECT_EQ(sim->releaseHeld(), 1u);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // One request to each function shows that the second caller used the first reading's result
    // instead of reading the table again.
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
}

// The second start arrives while the first one's request is in flight: it waits, finds an update
// under way and is refused without a request.
TEST_F(RacingFeatureRegistryTest, TwoUpdatesStartedAtOnceAcceptOne) {
    constexpr std::uint16_t kId = 0x80A4;
    listFeature(kId);
    // Function 3 starts an update and answers with an empty payload.
    sim->onFeature(kId, 3, [](const testsupport::Report&) { return SimReply::ok({}); });
    auto curve = feature<devio::IFeature80A4AxisResponseCurve>();
    ASSERT_NE(curve, nullptr);
    // The first start's answer is held, so its update is still in flight when the second start
    // runs.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 3));

    auto first = std::async(std::launch::async, [curve] { return curve->startUpdate(1); });
    ASSERT_TRUE(holding(1));
    auto second = std::async(std::launch::async, [curve] { return curve->startUpdate(2); });
    EXPECT_EQ(sim->releaseHeld(), 1u);
    EXPECT_TRUE(first.get());
    // The refused start sends nothing. Only one function-3 request exists, and its first parameter
    // is the 1 of the first call.
    EXPECT_FALSE(second.get());
    const auto starts = requestsTo(kId, 3);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(paramsOf(starts[0]).at(0), 1);
}

// A request is built whole: beyond a long report it travels in one very long report, padded with
// zeros; one that no report holds fails in the send with error 1 and nothing reaches the device.
TEST_F(RacingFeatureRegistryTest, LongRequestsGoWholeInAVeryLongReportOrFail) {
    constexpr std::uint16_t kForce = 0x8123;
    constexpr std::uint16_t kDisplay = 0x8130;
    constexpr std::uint16_t kProfiles = 0x8137;
    // Makes a handler that answers every call to a function with the fixed payload.
    const auto answer = [](std::vector<Byte> payload) {
        return [payload](const testsupport::Report&) { return SimReply::ok(payload); };
    };
    listFeature(kForce);
    listFeature(kDisplay);
    listFeature(kProfiles);
    sim->onFeature(kForce, 2, answer({5}));
    sim->onFeature(kDisplay, 0, answer({1}));
    sim->onFeature(kDisplay, 1, answer({0x07, 4, 61})); // layout D: 3 + 61 parameter bytes
    sim->onFeature(kDisplay, 3, answer({}));
    sim->onFeature(kProfiles, 0, answer({3, 255}));
    sim->onFeature(kProfiles, 4, answer({}));
    auto force = feature<devio::IFeature8123ForceFeedback>();
    auto display = feature<devio::IFeature8130DisplayGameData>();
    auto profiles = feature<devio::IFeature8137ConfigurationProfiles>();
    ASSERT_TRUE(force && display && profiles);

    // Parameters of setProfileName: profile 1, the name's length, then the name. 58 characters
    // give 2 + 58 = 60 bytes, which the case passes as filling a very long report. 59 give 61, and
    // that case fails.
    const auto named = [](std::size_t length) {
        std::vector<Byte> params{1, static_cast<Byte>(length)};
        params.insert(params.end(), length, 'n');
        return params;
    };
    struct Case {
        const char* what;
        std::uint16_t id;
        int function;
        std::function<bool()> call;
        std::vector<Byte> params; // empty: the send fails
    };
    const Case cases[] = {
        {"a periodic effect of 22 bytes",
         kForce,
         2,
         [&] {
             unsigned int slot = 0x107;
             using F = devio::IIFeature8123ForceFeedback;
             // The expected 22 bytes begin with the slot's low byte 0x07, and 500 and 10 appear
             // big-endian as 0x01F4 and 0x000A.
             return force->downloadEffectPeriodic(&slot, F::EffectType{2}, F::ForceAxis{1}, true, 500, 10, 0.5f,
                                                  -0.5f, 100, 1.0f, 1.0f, 0x1234, 0.5f, 0x20, 2.0f);
         },
         {0x07, 0x92, 0x01, 0xF4, 0x00, 0x0A, 0x3F, 0xFF, 0xC0, 0x01, 0x00,
          0x64, 0x7F, 0xFF, 0xFF, 0x12, 0x34, 0x7F, 0x00, 0x20, 0xFF, 0xFE}},
        {"a name filling a very long report", kProfiles, 4,
         [&] { return profiles->setProfileName(1, std::string(58, 'n')); }, named(58)},
        {"a name one byte longer", kProfiles, 4, [&] { return profiles->setProfileName(1, std::string(59, 'n')); },
         {}},
        {"a layout no report holds", kDisplay, 3, [&] { return display->setLayoutD({1, 2, "x"}); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before the call, so each case sees only the requests it sent itself.
        const auto before = requestsTo(c.id, c.function).size();
        // Puts the sentinel in the record, so a Failure code below must be set by this call's
        // send.
        sentinel();
        const bool result = c.call();
        const auto sent = requestsTo(c.id, c.function);
        // Empty params mean no report can carry the request. The call fails with Failure and the
        // device receives nothing new.
        if (c.params.empty()) {
            EXPECT_FALSE(result);
            EXPECT_EQ(devio::errcode, devio::ErrorCode::Failure);
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        EXPECT_TRUE(result) << devio::errstring();
        ASSERT_EQ(sent.size(), before + 1);
        // Byte 0 must be 0x12, the very long report that every passing case travels in.
        EXPECT_EQ(sent.back()[0], 0x12);
        auto padded = c.params;
        // The parameter space is the report size less four header bytes, and the expected params
        // are padded with zeros to that length, as the device receives them.
        padded.resize(testsupport::kVeryLongReportSize - 4, 0);
        EXPECT_EQ(paramsOf(sent.back()), padded);
    }
}

} // namespace racing_feature_registry_test
