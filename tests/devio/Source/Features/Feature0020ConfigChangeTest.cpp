// The configuration-change feature: the cookie on the wire both ways, short answers, and another
// program's cookie write seen in its answer.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "support/EventLog.h"
#include "support/ScriptedDevice.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace feature0020_test {

using devio::ErrorCode;
using devio::IFeature0020ConfigChange;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x0020;

// Logs each cookie write as "swid:cookie".
class CookieEvents : public devio::Subscriber<devio::IIFeature0020ConfigChange::ConfigReport> {
public:
    void onCookieSet(unsigned int swid, unsigned short cookie) override {
        log.add(std::to_string(swid) + ":" + std::to_string(cookie));
    }
    testsupport::EventLog log;
};

// Runs events at once on the calling thread, so the logs can be checked right after onReadHandler
// with no waiting.
devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

class Feature0020ConfigChangeTest : public DeviceFixture {
protected:
    // Builds the device undiscovered, adds the feature and keeps its index for the hand-built
    // answers below.
    std::shared_ptr<IFeature0020ConfigChange> loaded() {
        makeUndiscovered();
        index = sim->addFeature(kId);
        return device->feature<IFeature0020ConfigChange>();
    }
    Byte index = 0;
};

TEST_F(Feature0020ConfigChangeTest, CookieIsWrittenAndReadBigEndianInBothForms) {
    auto config = loaded();
    ASSERT_NE(config, nullptr);
    const auto is_set_complete = sim->featureCall(kId, 1);
    // The cookie goes out high byte first in bytes 4 and 5, so 0x1234 is sent as 12 34; zero is
    // checked too, and the simulator must keep each value.
    for (const unsigned short cookie : {0x1234, 0x0000}) {
        SCOPED_TRACE(cookie);
        ASSERT_EQ(devio::get_and_catch(config->SetComplete(cookie)), true);
        const auto sent = sim->requests().back();
        ASSERT_TRUE(is_set_complete(sent));
        EXPECT_EQ((Bytes{sent.at(4), sent.at(5)}), (Bytes{Byte(cookie >> 8), Byte(cookie & 0xFF)}));
        EXPECT_EQ(sim->cookie(), cookie);
    }
    // The synchronous write sets 0xBEEF, which both read forms return; a null output still
    // succeeds.
    EXPECT_TRUE(config->SetConfigurationComplete(0xBEEF));
    EXPECT_EQ(config->GetCookie().get().cookie, 0xBEEF);
    unsigned short read = 0;
    EXPECT_TRUE(config->GetConfigurationCookie(&read));
    EXPECT_EQ(read, 0xBEEF);
    EXPECT_TRUE(config->GetConfigurationCookie(nullptr));
}

TEST_F(Feature0020ConfigChangeTest, AnotherProgramsCookieWriteIsAnEventAndItsReadIsNot) {
    auto config = loaded();
    ASSERT_NE(config, nullptr);
    CookieEvents first;
    CookieEvents second;
    first.subscribe(config, inlineExecutor());
    second.subscribe(config, inlineExecutor());
    // Answers under software id 3: a cookie read (function 0), then a cookie write (function 1).
    device->onReadHandler({0x11, 0xFF, index, 0x03, 0x12, 0x34}, 0);
    device->onReadHandler({0x11, 0xFF, index, 0x13, 0x56, 0x78}, 0);
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"3:22136"});
    EXPECT_EQ(second.log.events(), std::vector<std::string>{"3:22136"});
}

TEST(Feature0020ConfigChangeScriptedTest, ShortCookieAnswerReadsAsZerosButFailsTheSynchronousForm) {
    struct Case {
        Bytes payload;
        std::uint16_t cookie;
    };
    // An empty answer reads as 0x0000 and the single byte AB as 0xAB00, missing bytes being zero.
    const Case cases[] = {{{}, 0x0000}, {{0xAB}, 0xAB00}};
    auto manager = std::make_shared<testsupport::FakeDeviceManager>();
    auto scripted = testsupport::ScriptedDevice::create(manager);
    // Built at feature index 2 over a scripted device, with no simulator behind it.
    auto made = devio::Feature::create_feature(kId, 2, scripted, devio::FeatureProtocol::Hpp20);
    auto config = std::dynamic_pointer_cast<IFeature0020ConfigChange>(made);
    ASSERT_NE(config, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.size());
        scripted->answerNext(ScriptedAnswer::payload(c.payload));
        EXPECT_EQ(config->GetCookie().get().cookie, c.cookie);
        scripted->answerNext(ScriptedAnswer::payload(c.payload));
        unsigned short read = 0x5555;
        // The synchronous form rejects the same short answer and leaves the output at 0x5555.
        EXPECT_FALSE(config->GetConfigurationCookie(&read));
        EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        EXPECT_EQ(read, 0x5555);
    }
}

} // namespace feature0020_test
} // namespace devicetest
