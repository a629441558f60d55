// The operation shapes the gaming and lighting feature classes are built from, driven through the
// tests' own feature class.

#include "devio/Source/Features/FeatureSkeleton.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "support/FeatureFixture.h"
#include "support/RecordingFeature.h"

namespace feature_skeleton_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::RecordingFeature;
using testsupport::ScriptedAnswer;
namespace skeleton = devio::skeleton;

class FeatureSkeletonTest : public testsupport::FeatureFixture {};

// A query decodes the reply only when it is at least the minimum length. A short reply sets
// CommandResponseTooShort by default, Success with silent_minimum, or the minimum's own code. A
// failed request passes the device error on.
TEST_F(FeatureSkeletonTest, SynchronousRequestDecodesOnlyAReplyThatMeetsItsMinimum) {
    struct Case {
        const char* what;
        ScriptedAnswer answer;
        skeleton::Minimum minimum;
        bool result;
        ErrorCode code;
    };
    const Case cases[] = {
        {"at the minimum", ScriptedAnswer::payload({1, 2, 3, 4}), {4}, true, ErrorCode::Success},
        {"short", ScriptedAnswer::payload({1, 2, 3}), {4}, false, ErrorCode::CommandResponseTooShort},
        {"short, silent", ScriptedAnswer::payload({1, 2, 3}), skeleton::silent_minimum(4), false,
         ErrorCode::Success},
        {"short, own code", ScriptedAnswer::payload({1, 2, 3}), {16, ErrorCode::UnexpectedResponse}, false,
         ErrorCode::UnexpectedResponse},
        {"request failed", ScriptedAnswer::failure(ErrorCode::Hpp20Busy), {0}, false, ErrorCode::Hpp20Busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto feature = scripted<RecordingFeature>(RecordingFeature::kId);
        scriptedDevice->answerNext(c.answer);
        sentinel();
        int output = -1;
        const bool result = skeleton::query(*feature, 6, {0x0A, 0x0B}, c.minimum,
                                            [&](const Bytes& reply) { output = reply[3]; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(devio::errcode, c.code);
        EXPECT_EQ(output, c.result ? 4 : -1); // the outputs stay on every failure
        EXPECT_EQ(lastScriptedParams(), (Bytes{0x0A, 0x0B}));
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
}

// refuse() with no code returns false and leaves the error record as it was. With a code it sets
// that code and clears the error string and system code.
TEST_F(FeatureSkeletonTest, RefusalKeepsThePreviousErrorUnlessItNamesOne) {
    sentinel();
    EXPECT_FALSE(skeleton::refuse());
    EXPECT_TRUE(recordUnchanged());
    EXPECT_FALSE(skeleton::refuse(ErrorCode::Hpp20InvalidArgument));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
    EXPECT_EQ(devio::errcode_sys, 0u);
}

// The simulated handler fails any request whose byte 4 is 0xEE. Device error 0x02 comes back as
// Hpp20InvalidArgument, while any other answer completes as Success. Both requests reach the
// device.
TEST_F(FeatureSkeletonTest, AsynchronousWriteCompletesOnAnyAnswerAndPassesFailuresOn) {
    listFeature(RecordingFeature::kId);
    sim->onFeature(RecordingFeature::kId, 3, [](const testsupport::Report& request) {
        return request[4] == 0xEE ? testsupport::SimReply::fail(0x02) : testsupport::SimReply::ok({});
    });
    auto listed = std::dynamic_pointer_cast<RecordingFeature>(feature<testsupport::IRecordingFeature>());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(outcome(skeleton::send_async(*listed, 3, {0x01}, "decoding test response")), ErrorCode::Success);
    EXPECT_EQ(outcome(skeleton::send_async(*listed, 3, {0xEE}, "decoding test response")),
              ErrorCode::Hpp20InvalidArgument);
    EXPECT_EQ(requestsTo(RecordingFeature::kId, 3).size(), 2u);
}

// The predicate is handed to the device as the match function with no match indices.
// same_first_byte holds only when both sides are non-empty and their first bytes are equal.
TEST_F(FeatureSkeletonTest, AsynchronousWriteHandsItsPredicateOnAndFailsAtOnceWithoutItsDevice) {
    auto feature = scripted<RecordingFeature>(RecordingFeature::kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    EXPECT_EQ(outcome(skeleton::send_async(*feature, 3, {0x01, 0x02}, "decoding test response",
                                           skeleton::same_first_byte)),
              ErrorCode::Success);
    const auto asked = scriptedDevice->requests().back();
    EXPECT_EQ(asked.cached, devio::Cached::No);
    EXPECT_TRUE(asked.match_indices.empty());
    ASSERT_TRUE(asked.match);
    EXPECT_TRUE(asked.match({0x00, 0x05}, {0x00, 0x07}));
    EXPECT_FALSE(asked.match({0x00, 0x05}, {0x01, 0x05}));
    EXPECT_FALSE(asked.match({}, {0x00}));
    EXPECT_FALSE(asked.match({0x00}, {}));

    // The weak pointer confirms the fixture held the last reference, so the next send fails at
    // once with DeviceRemoved.
    std::weak_ptr<testsupport::ScriptedDevice> gone = scriptedDevice;
    scriptedDevice.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(outcome(skeleton::send_async(*feature, 3, {0x01}, "decoding test response")),
              ErrorCode::DeviceRemoved);
}

// Event interface of the tests' own, used to drive skeleton::notify without any feature class.
class SyncEvent {
public:
    virtual ~SyncEvent() = default;
    virtual void onSync(const std::vector<Byte>& payload) = 0;
};

class SyncSubscriber : public SyncEvent {
public:
    void onSync(const std::vector<Byte>& payload) override { received.push_back(payload); }
    std::vector<Bytes> received;
};

// notify delivers only for the listed function (0) and a payload of at least the given length (4).
// Otherwise it returns false and names no job. On success every subscriber receives the payload,
// each under the job name.
TEST_F(FeatureSkeletonTest, NotificationOfTheListedFunctionReachesEverySubscriberUnderItsJobName) {
    devio::Producer<SyncEvent> producer;
    SyncSubscriber first;
    SyncSubscriber second;
    producer.manual_subscribe(&first, executor());
    producer.manual_subscribe(&second, executor());
    const auto call = skeleton::whole_payload(&SyncEvent::onSync);
    const Bytes payload{1, 2, 3, 4};

    // Function 1 is not the listed function 0, and the next line's three-byte payload is one short
    // of 4. Both calls are refused.
    EXPECT_FALSE(skeleton::notify<SyncEvent>(producer, 1, payload, 0, 4, "Test::Event::onSync", call));
    EXPECT_FALSE(skeleton::notify<SyncEvent>(producer, 0, {1, 2, 3}, 0, 4, "Test::Event::onSync", call));
    EXPECT_TRUE(naming->names().empty());

    EXPECT_TRUE(skeleton::notify<SyncEvent>(producer, 0, payload, 0, 4, "Test::Event::onSync", call));
    EXPECT_EQ(naming->names(), (std::vector<std::string>{"Test::Event::onSync", "Test::Event::onSync"}));
    EXPECT_EQ(first.received, std::vector<Bytes>{payload});
    EXPECT_EQ(second.received, std::vector<Bytes>{payload});
}

} // namespace feature_skeleton_test
