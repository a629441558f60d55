// The Root feature's requests and the decoding of its answers, over the scripted device.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/Feature0000VerrinRoot.h"
#include "support/DevioTraceCapture.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedDevice.h"

namespace feature0000_test {

using devio::Byte;
using devio::Cached;
using devio::FeatureProtocol;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Builds Root features through the feature factory over a scripted device, queues an answer before
// each call that consumes it, and then checks both the request the device recorded and the decoded
// result. The device keeps every request it received, so lastParams can read back what the most
// recent call sent. Both forms are exercised: the future-returning calls, and the synchronous
// calls that report success as a bool and leave failures in the global last-error code. Each test
// gets a fresh fixture, so its device starts with no recorded requests.
class Feature0000RootTest : public ::testing::Test {
protected:
    // Asks the factory for feature 0x0000 at index 0 under the given protocol and downcasts. Under
    // Verpp the factory builds the Verrin subclass, and that subclass still passes this cast.
    std::shared_ptr<devio::Feature0000Root> root(FeatureProtocol protocol = FeatureProtocol::Hpp20) {
        return std::dynamic_pointer_cast<devio::Feature0000Root>(
            devio::Feature::create_feature(0x0000, 0, device, protocol));
    }
    // Needs at least one recorded request.
    Bytes lastParams() const {
        // The parameters start after the four leading command bytes, so under Hpp20
        // GetFeature(0x12345) reads back as {0x23, 0x45}.
        const Bytes command = device->requests().back().command;
        return Bytes(command.begin() + 4, command.end());
    }

    std::shared_ptr<testsupport::FakeDeviceManager> manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    // The device is created from the fixture's manager, and each test instance gets its own.
    std::shared_ptr<testsupport::ScriptedDevice> device = testsupport::ScriptedDevice::create(manager);
};

// The id 0x12345 is wider than 16 bits. Only 0x2345 goes on the wire, as 0x23 then 0x45, while the
// trace prints the whole id zero-padded to eight hex digits.
TEST_F(Feature0000RootTest, GetFeatureSendsTheLow16BitsAndTracesTheWholeId) {
    testsupport::DevioTraceCapture trace;
    // Answer byte 0 is the feature index, so 3 is expected back.
    device->answerNext(ScriptedAnswer::payload({0x03, 0x00, 0x01}));
    EXPECT_EQ(root()->GetFeature(0x12345, Cached::Yes).get().index, 3u);
    EXPECT_EQ(lastParams(), (Bytes{0x23, 0x45}));
    EXPECT_EQ(device->requests().back().options, devio::RequestOptions::PingFirst);
    EXPECT_EQ(device->requests().back().cached, Cached::Yes);
    EXPECT_NE(trace.text().find("featureId=0x00012345"), std::string::npos);
}

// Byte 1 carries the flags in its top three bits: 0xE0 sets all three, 0x40 sets only sw-hidden,
// and the low five bits 0x1F set none. Missing bytes decode as zero, so a one-byte answer of 0x05
// gives index 5, no flags and version 0.
TEST_F(Feature0000RootTest, GetFeatureDecodesShortAnswersAsZeros) {
    struct Case {
        const char* name;
        Bytes payload;
        unsigned int index;
        bool obsolete, sw_hidden, eng_hidden;
        unsigned int version;
    };
    const Case cases[] = {
        {"all flags", {0x04, 0xE0, 0x02}, 4, true, true, true, 2},
        {"no flag among the low bits", {0x04, 0x1F, 0x02}, 4, false, false, false, 2},
        {"software hidden", {0x09, 0x40, 0x00}, 9, false, true, false, 0},
        {"one byte", {0x05}, 5, false, false, false, 0},
        {"empty", {}, 0, false, false, false, 0},
    };
    // A single feature decodes every case, so a value left over from an earlier case would show up
    // as a mismatch.
    auto feature = root();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->answerNext(ScriptedAnswer::payload(c.payload));
        const auto response = feature->GetFeature(0x0001, Cached::No).get();
        EXPECT_EQ(response.index, c.index);
        EXPECT_EQ(response.obsolete, c.obsolete);
        EXPECT_EQ(response.swHidden, c.sw_hidden);
        EXPECT_EQ(response.engineeringHidden, c.eng_hidden);
        EXPECT_EQ(response.version, c.version);
    }
}

// Ping(0x1A5) keeps only the low byte 0xA5. Under Hpp20 that byte is the third parameter, and
// match index 2 asks the device to check that the answer echoes it there. Under Verpp the byte is
// the first parameter and no echo is matched.
TEST_F(Feature0000RootTest, PingByteSitsWhereTheProtocolEchoesIt) {
    struct Case {
        FeatureProtocol protocol;
        Bytes params;
        std::vector<unsigned int> match;
    };
    const Case cases[] = {
        {FeatureProtocol::Hpp20, {0x00, 0x00, 0xA5}, {2}},
        {FeatureProtocol::Verpp, {0xA5, 0x00, 0x00}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.protocol));
        auto feature = root(c.protocol);
        device->answerNext(ScriptedAnswer::payload({0x04}));
        // No answer byte is checked here, so the one-byte answer 0x04 is enough.
        feature->Ping(0x1A5u).get();
        EXPECT_EQ(lastParams(), c.params);
        EXPECT_EQ(device->requests().back().match_indices, c.match);
        EXPECT_EQ(device->requests().back().cached, Cached::No);

        // The synchronous ping always puts the byte third and wants it back there.
        device->answerNext(ScriptedAnswer::payload({0x04, 0x00, 0x5A}));
        EXPECT_TRUE(feature->Ping(Byte{0x5A}));
        EXPECT_EQ(lastParams(), (Bytes{0x00, 0x00, 0x5A}));
        // The answer echoes 0x5B instead of the 0x5A that was sent, so the synchronous ping
        // returns false and records UnexpectedResponse.
        device->answerNext(ScriptedAnswer::payload({0x04, 0x00, 0x5B}));
        EXPECT_FALSE(feature->Ping(Byte{0x5A}));
        EXPECT_EQ(devio::errcode, devio::ErrorCode::UnexpectedResponse);
    }
}

// The merge predicate compares the third parameter bytes. 0x13 and 0x23 share low nibble 3 and
// merge, 0x13 and 0x14 do not, and a request with only two parameters never merges.
TEST_F(Feature0000RootTest, TestPingsMergeWhenTheirPingBytesShareTheLowNibble) {
    device->answerNext(ScriptedAnswer::payload({}));
    root()->TestPingWithMerge(0x13).get();
    const auto merge = device->requests().back().match;
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge({0x00, 0x00, 0x13}, {0x00, 0x00, 0x23}));
    EXPECT_FALSE(merge({0x00, 0x00, 0x13}, {0x00, 0x00, 0x14}));
    EXPECT_FALSE(merge({0x00, 0x00}, {0x00, 0x00, 0x13}));
}

TEST_F(Feature0000RootTest, TargetSwAndItsSynchronousFormsDecodeAndReportFailures) {
    auto feature = root();
    // A one-byte answer fills protocol 4, and targetsw reads as 0 because its byte is missing.
    device->answerNext(ScriptedAnswer::payload({0x04}));
    const auto response = feature->TargetSw().get();
    EXPECT_EQ(response.protocol, 4);
    EXPECT_EQ(static_cast<int>(response.targetsw), 0);
    EXPECT_EQ(device->requests().back().cached, Cached::Yes);

    // A successful synchronous call leaves the last error as it was; a failed one records its own.
    devio::ErrorStatus(devio::ErrorCode::WriteTimeout).extract();
    device->answerNext(ScriptedAnswer::payload({0x02, 0x80, 0x07}));
    // Null pointers are accepted for every output.
    EXPECT_TRUE(feature->GetFeature(0x0005, nullptr, nullptr, nullptr, nullptr, nullptr, Cached::No));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::WriteTimeout);
    device->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp10InvalidSubid));
    Byte protocol = 0xEE;
    EXPECT_FALSE(feature->TargetSw(&protocol, nullptr));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp10InvalidSubid);
    // The protocol output keeps its 0xEE sentinel because nothing is written on failure.
    EXPECT_EQ(protocol, 0xEE);
}

// id_from_type maps the Verpp root interface back to id 0x0000. The factory then builds the Verrin
// subclass and reports Verpp as its protocol.
TEST_F(Feature0000RootTest, VerrinRootIsFoundUnderTheRootInterface) {
    EXPECT_EQ(devio::Feature::id_from_type(FeatureProtocol::Verpp, typeid(devio::IFeature0000Root)), 0x0000);
    auto verrin = root(FeatureProtocol::Verpp);
    ASSERT_NE(std::dynamic_pointer_cast<devio::Feature0000VerrinRoot>(verrin), nullptr);
    EXPECT_EQ(verrin->feature_protocol(), FeatureProtocol::Verpp);
}

} // namespace feature0000_test
