// The feature-test fixture itself: the helpers every feature table relies on reach the feature class
// the way real traffic does.

#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/FeatureVersion.h"
#include "devio/Source/Features/FeatureWire.h"
#include "support/FeatureFixture.h"
#include "support/RecordingFeature.h"

namespace feature_fixture_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using testsupport::FeatureCall;
using testsupport::RecordingFeature;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

// Adds nothing to the fixture; TEST_F needs a class of its own.
class FeatureFixtureTest : public testsupport::FeatureFixture {};

// Mirrors the engine's padding to 16 payload bytes: {0x07} becomes 0x07 followed by fifteen zeros.
Bytes padded(Bytes payload) {
    payload.resize(16, 0);
    return payload;
}

TEST_F(FeatureFixtureTest, NotificationsAndOtherProgramsRepliesReachTheListedFeature) {
    listFeature(RecordingFeature::kId);
    // The lookup yields the interface; the cast reaches the recording class so its calls can be
    // read.
    auto recording = std::dynamic_pointer_cast<RecordingFeature>(feature<testsupport::IRecordingFeature>());
    ASSERT_NE(recording, nullptr) << devio::errstring();
    // Event 2 goes out as function byte 0x20; function 3 with swid kOtherProgramSwid goes out as
    // 0x33, which must reach the feature as an unexpected reply.
    notify(RecordingFeature::kId, 2, {0x01, 0x02});
    otherProgramReply(RecordingFeature::kId, 3, {0xAB});
    // Both reports must have reached the feature before its record is read.
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recording->calls(), (std::vector<FeatureCall>{{"report", 2, 0, padded({0x01, 0x02})},
                                                            {"unexpected", 3, kOtherProgramSwid, padded({0xAB})}}));
}

TEST_F(FeatureFixtureTest, RequestsAreSeenOnTheWireAndShortRepliesComeScripted) {
    listFeature(RecordingFeature::kId);
    sim->onFeature(RecordingFeature::kId, 1, [](const testsupport::Report&) { return SimReply::ok({0x07}); });
    auto listed = std::dynamic_pointer_cast<RecordingFeature>(feature<testsupport::IRecordingFeature>());
    ASSERT_NE(listed, nullptr);
    Bytes reply;
    // Cached::No so the request goes out on the wire and requestsTo can see it.
    ASSERT_TRUE(listed->sendFeatureCommand(1, {0x12, 0x34}, reply, devio::Cached::No));
    EXPECT_EQ(reply, padded({0x07}));
    const auto sent = requestsTo(RecordingFeature::kId, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(paramsOf(sent[0]), (Bytes{0x12, 0x34}));

    // Replies from the scripted device are not padded: the three scripted bytes come back as
    // given.
    auto over_script = scripted<RecordingFeature>(RecordingFeature::kId);
    ASSERT_NE(over_script, nullptr);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02, 0x03}));
    reply.clear();
    ASSERT_TRUE(over_script->sendFeatureCommand(2, {0x09}, reply, devio::Cached::Yes));
    EXPECT_EQ(reply, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(lastScriptedParams(), Bytes{0x09});
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
}

TEST_F(FeatureFixtureTest, WireReadsGiveZeroPastTheEndAndChecksSetTheirErrors) {
    const Bytes payload{0x12, 0x34, 0x56};
    EXPECT_EQ(devio::wire::be16(payload, 0), 0x1234);
    EXPECT_EQ(devio::wire::le16(payload, 1), 0x5634);
    // Offset 2 leaves one byte, 0x56; the missing byte reads as zero, giving 0x5600, and be32 at 0
    // likewise gives 0x12345600.
    EXPECT_EQ(devio::wire::be16(payload, 2), 0x5600);
    EXPECT_EQ(devio::wire::be32(payload, 0), 0x12345600u);
    EXPECT_EQ(devio::wire::le32(payload, 0), 0x00563412u);
    EXPECT_EQ(devio::wire::be24(payload, 1), 0x345600u);

    // With the sentinel in place, recordUnchanged shows that passing checks leave the error record
    // alone.
    sentinel();
    EXPECT_TRUE(devio::wire::has_minimum(payload, 3));
    EXPECT_TRUE(devio::wire::echo_matches(payload, 1, 0x34));
    EXPECT_TRUE(recordUnchanged());
    EXPECT_FALSE(devio::wire::has_minimum(payload, 4));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseTooShort);
    // A failing check also clears the error text and the system code, not only errcode.
    EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
    EXPECT_EQ(devio::errcode_sys, 0u);
    EXPECT_FALSE(devio::wire::echo_matches(payload, 5, 0x01));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseInvalid);
}

TEST_F(FeatureFixtureTest, RootVersionIsAskedOfTheDeviceAndUnknownWhenItCannotBe) {
    listFeature(RecordingFeature::kId, 3);
    EXPECT_EQ(devio::root_feature_version(device, RecordingFeature::kId, devio::Cached::No), 3);
    // A null device yields the unknown version and records DeviceRemoved.
    EXPECT_EQ(devio::root_feature_version(nullptr, RecordingFeature::kId, devio::Cached::No),
              devio::kFeatureVersionUnknown);
    EXPECT_EQ(devio::errcode, devio::ErrorCode::DeviceRemoved);
    // One error report injected on function 0 of the Root feature (id 0x0000) makes the version
    // query fail once.
    sim->injectNext(testsupport::SimFault::errorReport(0x05), 1, sim->featureCall(0x0000, 0));
    EXPECT_EQ(devio::root_feature_version(device, RecordingFeature::kId, devio::Cached::No),
              devio::kFeatureVersionUnknown);
    EXPECT_NE(devio::errcode, devio::ErrorCode::Success);
}

} // namespace feature_fixture_test
