// Switch and keep-alive, feature 0x0008: the requested timeout goes out low byte first, every
// reply comes back high byte first.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0008SwitchAndKeepAlive.h"
#include "support/FeatureFixture.h"

namespace feature0008_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x0008;

class Feature0008SwitchAndKeepAliveTest : public testsupport::FeatureFixture {};

TEST_F(Feature0008SwitchAndKeepAliveTest, KeepAliveSendsLittleEndianAndReadsBigEndian) {
    listFeature(kId);
    // Simulator range 10 to 300, read back as minimum 10 and maximum 300.
    sim->coreFeatures().setTimeoutRange(10, 300);
    auto keepAlive = feature<devio::IFeature0008SwitchAndKeepAlive>();
    ASSERT_NE(keepAlive, nullptr) << devio::errstring();

    unsigned short minimum = 0;
    unsigned short maximum = 0;
    ASSERT_TRUE(keepAlive->getTimeoutRange(&minimum, &maximum));
    EXPECT_EQ(minimum, 10);
    EXPECT_EQ(maximum, 300);

    struct Case {
        unsigned short requested;
        Bytes params;
        unsigned short settled;
    };
    // Each request goes out low byte first: 0x0105 is sent as 05 01. The simulator settles 0x1234
    // (4660) to its maximum of 300, and that is what comes back.
    const Case cases[] = {{0x0012, {0x12, 0x00}, 0x0012}, {0x0105, {0x05, 0x01}, 0x0105}, {0x1234, {0x34, 0x12}, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        unsigned short settled = 0;
        ASSERT_TRUE(keepAlive->keepAlive(c.requested, &settled));
        const Bytes sent = paramsOf(requestsTo(kId, 1).back());
        // Only the first two parameter bytes carry the timeout, so only they are compared.
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 2), c.params);
        EXPECT_EQ(settled, c.settled);
    }
    // Null outputs still send.
    EXPECT_TRUE(keepAlive->getTimeoutRange(nullptr, nullptr));
    EXPECT_TRUE(keepAlive->keepAlive(20, nullptr));
    EXPECT_TRUE(keepAlive->terminate());
    // Function 0 was asked twice (two range reads), function 1 four times (three loop cases and
    // the null-output call), function 2 once.
    EXPECT_EQ(requestsTo(kId, 0).size(), 2u);
    EXPECT_EQ(requestsTo(kId, 1).size(), 4u);
    EXPECT_EQ(requestsTo(kId, 2).size(), 1u);
}

TEST_F(Feature0008SwitchAndKeepAliveTest, ShortRepliesFailAndWriteNothing) {
    auto keepAlive = scripted<devio::Feature0008SwitchAndKeepAlive>(kId);
    // Reply 12 34 is read high byte first as 0x1234, while the request went out as 34 12;
    // keep-alive requests are not cacheable.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x12, 0x34, 0x00}));
    unsigned short settled = 7;
    ASSERT_TRUE(keepAlive->keepAlive(0x1234, &settled));
    EXPECT_EQ(settled, 0x1234);
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x34, 0x12}));
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);

    unsigned short minimum = 7;
    unsigned short maximum = 7;
    // Three bytes are too few for the range: the call fails and both outputs keep their preset 7.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x0A, 0x01}));
    EXPECT_FALSE(keepAlive->getTimeoutRange(&minimum, &maximum));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(devio::errcode_sys, 0u);
    EXPECT_EQ(minimum, 7);
    EXPECT_EQ(maximum, 7);

    // A device failure on terminate is passed on as it is.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(keepAlive->terminate());
    EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
}

} // namespace feature0008_test
