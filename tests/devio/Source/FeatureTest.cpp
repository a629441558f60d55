// The feature base: its command frame, its two ways of sending, its answers' checks and the
// configured mark, over the scripted device.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/Feature.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedDevice.h"

namespace feature_test {

using devio::Byte;
using devio::Cached;
using devio::ErrorCode;
using devio::Feature;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Byte 2 of each command holds this feature index.
constexpr Byte kIndex = 0x05;
// Byte 3 of each command holds the function number in the high nibble and this value in the low
// nibble: function 3 gives 0x31.
constexpr unsigned int kSwid = 1; // the fake manager's

// Each test gets a fresh fake manager and scripted device. make binds a plain Feature to that
// device: no class is registered for 0x1234, according to FeatureRegistryTest.
class FeatureTest : public ::testing::Test {
protected:
    std::shared_ptr<Feature> make() {
        return Feature::create_feature(0x1234, kIndex, device, devio::FeatureProtocol::Hpp20);
    }

    std::shared_ptr<testsupport::FakeDeviceManager> manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    // The fixture's pointer may be the device's only owner: resetting it in the removed-device
    // test leaves the feature without a device.
    std::shared_ptr<testsupport::ScriptedDevice> device = testsupport::ScriptedDevice::create(manager);
};

TEST_F(FeatureTest, CommandIsAShortReportUntilItsParametersNeedALongOne) {
    auto feature = make();
    // out starts with nine filler bytes and ends with exactly header plus parameters, so the
    // command replaces its contents rather than padding them.
    Bytes out(9, 0xAA);
    // Up to three parameter bytes fit a short report, which starts with 0x10. Four parameter bytes
    // need a long one, which starts with 0x11.
    ASSERT_TRUE(feature->createFeatureCommand(3, {0x01, 0x02, 0x03}, out));
    EXPECT_EQ(out, (Bytes{0x10, 0xFF, kIndex, 0x30 | kSwid, 0x01, 0x02, 0x03}));
    ASSERT_TRUE(feature->createFeatureCommand(3, {0x01, 0x02, 0x03, 0x04}, out));
    EXPECT_EQ(out, (Bytes{0x11, 0xFF, kIndex, 0x30 | kSwid, 0x01, 0x02, 0x03, 0x04}));

    // The next request the device receives is answered with a payload of 0x42.
    device->answerNext(ScriptedAnswer::payload({0x42}));
    EXPECT_EQ(feature->send(2, {0x07}, Cached::Yes, {}, {1}, 0, devio::RequestOptions::PingFirst).get(),
              Bytes{0x42});
    // The device records each request. The fields below show that send passes its caching flag,
    // match indices and options through unchanged.
    const auto sent = device->requests().at(0);
    EXPECT_EQ(sent.command, (Bytes{0x10, 0xFF, kIndex, 0x20 | kSwid, 0x07}));
    EXPECT_EQ(sent.cached, Cached::Yes);
    EXPECT_EQ(sent.match_indices, std::vector<unsigned int>{1});
    EXPECT_EQ(sent.options, devio::RequestOptions::PingFirst);
}

// Without match indices, the reply is copied into out and the rest of out's 32 bytes is zeroed.
// With match indices, out becomes exactly the 16 reply bytes.
TEST_F(FeatureTest, SynchronousAnswerFillsTheCallersSizeOnlyWithoutMatchIndices) {
    auto feature = make();
    Bytes payload(16);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<Byte>(i + 1);
    }
    Bytes expected_padded = payload;
    expected_padded.resize(32, 0);

    device->answerNext(ScriptedAnswer::payload(payload));
    Bytes out(32, 0xAA);
    ASSERT_TRUE(feature->sendFeatureCommand(1, {}, out, Cached::No));
    EXPECT_EQ(out, expected_padded);

    device->answerNext(ScriptedAnswer::payload(payload));
    Bytes exact(32, 0xAA);
    ASSERT_TRUE(feature->sendFeatureCommandWithMatch(1, {}, exact, Cached::No, {2}));
    EXPECT_EQ(exact, payload);
    // This is the second recorded request, made by the call with match indices.
    EXPECT_EQ(device->requests().at(1).match_indices, std::vector<unsigned int>{2});
}

TEST_F(FeatureTest, SynchronousAnswerThatIsShortOrNotOursFails) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        ErrorCode code;
        const char* text;
    };
    // The command's byte 2 is 0x05 and its byte 3 is 0x11 (function 1, software id 1). A reply
    // differing in either byte is rejected. A six-byte report, one fewer than the other cases, is
    // too short. A failed request passes on its own code.
    const Case cases[] = {
        {"another software id", ScriptedAnswer::report({0x11, 0xFF, kIndex, 0x12, 0x00, 0x00, 0x00}),
         ErrorCode::Failure, "response does not match command"},
        {"another feature index", ScriptedAnswer::report({0x11, 0xFF, 0x06, 0x11, 0x00, 0x00, 0x00}),
         ErrorCode::Failure, "response does not match command"},
        {"six bytes", ScriptedAnswer::report({0x11, 0xFF, kIndex, 0x11, 0x00, 0x00}),
         ErrorCode::CommandResponseTooShort, nullptr},
        {"the request failed", ScriptedAnswer::failure(ErrorCode::NoResponse), ErrorCode::NoResponse,
         nullptr},
    };
    auto feature = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->answerNext(c.answer);
        Bytes out{0xAA};
        EXPECT_FALSE(feature->sendFeatureCommand(1, {}, out, Cached::No));
        EXPECT_EQ(devio::errcode, c.code);
        EXPECT_STREQ(devio::errcode_str.c_str(), c.text);
        // On every failure, out keeps its old contents.
        EXPECT_EQ(out, Bytes{0xAA});
    }
}

// Once the device is gone, asynchronous calls give futures that throw DeviceRemoved. Synchronous
// calls return false and leave DeviceRemoved in the record.
TEST_F(FeatureTest, EveryOperationOfAFeatureWhoseDeviceIsGoneFailsWithDeviceRemoved) {
    auto feature = make();
    device.reset();
    const auto removed = [] { return devio::errcode == ErrorCode::DeviceRemoved; };

    EXPECT_THROW(feature->send(0, {}, Cached::No, {}, {}, 0, devio::RequestOptions::None).get(),
                 devio::DevioExceptionDeviceRemoved);
    EXPECT_THROW(feature->sendFeatureCommandNoReply(0, {}).get(), devio::DevioExceptionDeviceRemoved);
    Bytes out{0xAA};
    EXPECT_FALSE(feature->createFeatureCommand(0, {}, out));
    EXPECT_TRUE(removed());
    EXPECT_EQ(out, Bytes{0xAA});
    EXPECT_FALSE(feature->sendFeatureCommand(0, {}, out, Cached::No));
    EXPECT_TRUE(removed());
    EXPECT_EQ(feature->device(), nullptr);
    EXPECT_TRUE(removed());
    EXPECT_FALSE(feature->set_configured());
    EXPECT_TRUE(removed());
}

// The first set_configured asks the device. The second sees the mark and does not ask again.
// Neither one sends a request.
TEST_F(FeatureTest, ConfiguredFeatureAsksTheDeviceOnce) {
    auto feature = make();
    EXPECT_TRUE(feature->set_configured());
    EXPECT_TRUE(feature->configured());
    EXPECT_TRUE(feature->set_configured());
    EXPECT_EQ(device->configurations(), 1);
    EXPECT_TRUE(device->requests().empty());

    // Clearing resets the feature's own mark.
    feature->clear_configured();
    EXPECT_FALSE(feature->configured());
}

// as<T> returns a pointer to the same object when the feature implements T. Otherwise it returns
// null and records WrongType.
TEST_F(FeatureTest, AsGivesTheSameObjectOrWrongType) {
    auto feature = make();
    EXPECT_EQ(feature->as<devio::IIFeature>().get(), static_cast<devio::IIFeature*>(feature.get()));
    EXPECT_EQ(feature->as<devio::IDevice>(), nullptr);
    EXPECT_EQ(devio::errcode, ErrorCode::WrongType);
}

} // namespace feature_test
