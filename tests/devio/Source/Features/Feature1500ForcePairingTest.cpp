// Force pairing, feature 0x1500: the capabilities read (cacheable) and the command (never cached),
// both asynchronous, and the device's time-out notification as an event.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1500ForcePairing.h"
#include "support/FeatureFixture.h"

namespace feature1500_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Name of the job that runs once for each subscriber each time a timeout event is delivered;
// jobsNamed counts these jobs.
constexpr std::uint16_t kId = 0x1500;
constexpr const char* kTimeoutJob = "IFeature1500ForcePairing::Report::onForcePairingTimeoutEvent";

// A subscriber that overrides nothing; the tests count only the delivery jobs made for it.
class TimeoutEvents : public devio::Subscriber<devio::IIFeature1500ForcePairing::Report> {};

class Feature1500ForcePairingTest : public testsupport::FeatureFixture {};

// Reply 05 FF 77 gives 5 and 255: 0xFF is read unsigned, and the third byte is ignored. The read
// is function 0 with no parameters, and it may be answered from the cache.
TEST_F(Feature1500ForcePairingTest, CapabilitiesAreTwoUnsignedBytesAndMayComeFromTheCache) {
    auto pairing = scripted<devio::Feature1500ForcePairing>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x05, 0xFF, 0x77}));
    const auto capabilities = pairing->getCapabilities().get();
    EXPECT_EQ(capabilities.capability0, 5);
    EXPECT_EQ(capabilities.capability1, 255);
    EXPECT_EQ(lastScriptedFunction(), 0);
    EXPECT_EQ(lastScriptedParams(), Bytes{});
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
}

// The same parameters sent twice make two requests, since the command is never cached. The reply
// 0xEE is not checked, so each call succeeds.
TEST_F(Feature1500ForcePairingTest, CommandSendsTheCallersBytesEveryTimeAndIgnoresTheAnswer) {
    auto pairing = scripted<devio::Feature1500ForcePairing>(kId);
    for (const Bytes& params : {Bytes{}, Bytes{1, 2, 3}, Bytes{1, 2, 3}}) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({0xEE}));
        EXPECT_EQ(outcome(pairing->setForcePairing(params)), ErrorCode::Success);
        EXPECT_EQ(lastScriptedFunction(), 1);
        EXPECT_EQ(lastScriptedParams(), params);
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
    EXPECT_EQ(scriptedDevice->requests().size(), 3u);
}

TEST_F(Feature1500ForcePairingTest, FailuresReachTheFutures) {
    listFeature(kId);
    // The device's error 2 reaches the command's future as Hpp20InvalidArgument and makes the
    // capabilities future throw.
    sim->onFeature(kId, 0, [](const testsupport::Report&) { return testsupport::SimReply::fail(2); });
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::fail(2); });
    auto pairing = feature<devio::IFeature1500ForcePairing>();
    ASSERT_NE(pairing, nullptr) << devio::errstring();
    EXPECT_EQ(outcome(pairing->setForcePairing({9})), ErrorCode::Hpp20InvalidArgument);
    EXPECT_THROW(pairing->getCapabilities().get(), devio::DevioException);

    auto gone = scripted<devio::Feature1500ForcePairing>(kId);
    // Destroying the scripted device makes both futures fail with DeviceRemoved.
    scriptedDevice.reset();
    EXPECT_EQ(outcome(gone->setForcePairing({})), ErrorCode::DeviceRemoved);
    try {
        gone->getCapabilities().get();
        ADD_FAILURE() << "no failure";
    } catch (const devio::DevioException& failure) {
        EXPECT_EQ(failure.status().code(), ErrorCode::DeviceRemoved);
    }
}

TEST_F(Feature1500ForcePairingTest, OnlyNotificationZeroIsATimeoutEventForEachSubscriber) {
    listFeature(kId);
    auto pairing = feature<devio::IFeature1500ForcePairing>();
    ASSERT_NE(pairing, nullptr) << devio::errstring();
    // With no subscriber nothing is produced and nothing remembered.
    notify(kId, 0, {});
    ASSERT_TRUE(delivered());
    TimeoutEvents first;
    TimeoutEvents second;
    first.subscribe(pairing, executor());
    second.subscribe(pairing, executor());
    // Functions 1 to 15 are not the timeout event and make no jobs.
    for (int function = 1; function < 16; ++function) {
        notify(kId, function, {0xAA});
    }
    notify(kId, 0, {0x12, 0x34});
    ASSERT_TRUE(delivered());
    // Delivery runs on the executor, so the count is polled until it reaches 2, then checked again
    // to see it stays there.
    EXPECT_TRUE(testsupport::eventually([&] { return jobsNamed(kTimeoutJob) == 2; }));
    EXPECT_EQ(jobsNamed(kTimeoutJob), 2u);
}

} // namespace feature1500_test
