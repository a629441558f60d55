// Change host, feature 0x1814: synchronous reads and writes of hosts and cookies, one byte each way,
// and the cookie-change event after a successful write.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1814ChangeHost.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1814_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x1814;

// Each event is logged as "device present:host:cookie", so a non-null device with host 258 and
// cookie 772 logs "1:258:772"; std::to_string turns the bool into "1" or "0".
class CookieEvents : public devio::Subscriber<devio::IIFeature1814ChangeHost::CookieChange> {
public:
    void onCookieChange(std::shared_ptr<devio::IDevice> device, short hostIndex, short cookie) override {
        log.add(std::to_string(device != nullptr) + ":" + std::to_string(hostIndex) + ":" +
                std::to_string(cookie));
    }
    testsupport::EventLog log;
};

// The test reads the logs right after SetCookie returns, so it relies on this executor having
// delivered the event by then.
devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

class Feature1814ChangeHostTest : public testsupport::FeatureFixture {
protected:
    // Built on the scripted device, so each call consumes the next answer queued with answerNext.
    std::shared_ptr<devio::Feature1814ChangeHost> hosts = scripted<devio::Feature1814ChangeHost>(kId);
};

// The expected flags value of 9 is the untouched sentinel that the loop presets before each call.
struct HostInfoCase {
    Bytes payload;
    bool succeeds;
    short flags;
};

// The engine refuses answers under three payload bytes before the feature sees them.
TEST_F(Feature1814ChangeHostTest, HostInfoTakesItsThreeBytesAndOutputsNothingOnAShortAnswer) {
    // Byte 0 gives nb, byte 1 gives current and byte 2 gives flags, so {3, 1, 0x85} yields 3, 1
    // and 0x85, and a fourth byte is ignored; the two-byte and empty answers fail and leave all
    // three outputs at 9.
    const HostInfoCase cases[] = {
        {{3, 1, 0x85}, true, 0x85}, {{3, 1, 0, 7}, true, 0}, {{3, 1}, false, 9}, {{}, false, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.size());
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.payload));
        // Presetting 9 shows whether a failed call wrote any output.
        short nb = 9;
        short current = 9;
        short flags = 9;
        EXPECT_EQ(hosts->GetHostInfo(&nb, &current, &flags), c.succeeds);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(nb, c.succeeds ? 3 : 9);
        EXPECT_EQ(current, c.succeeds ? 1 : 9);
        if (!c.succeeds) {
            EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        }
    }
    // Null output pointers are accepted, and the answer is still read, from function 0.
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(16, 1)));
    EXPECT_TRUE(hosts->GetHostInfo(nullptr, nullptr, nullptr));
    EXPECT_EQ(lastScriptedFunction(), 0);
}

TEST_F(Feature1814ChangeHostTest, CurrentHostGoesOutAsItsLowByteWithOrWithoutReply) {
    scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
    testsupport::DevioTraceCapture traces(2);
    // 0x0102 goes out as its low byte 0x02 on function 1, while the trace shows the full argument,
    // 258.
    EXPECT_TRUE(hosts->SetCurrentHost(0x0102, true));
    EXPECT_EQ(lastScriptedParams(), Bytes{0x02});
    EXPECT_EQ(lastScriptedFunction(), 1);
    EXPECT_NE(traces.text().find("(currHost = 258)"), std::string::npos);

    // Without reply the command goes to the device and nothing is awaited.
    listFeature(kId);
    auto live = feature<devio::IFeature1814ChangeHost>();
    ASSERT_NE(live, nullptr) << devio::errstring();
    // The live feature runs against the simulator, and its function 1 replies OK.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::ok(); });
    EXPECT_TRUE(live->SetCurrentHost(-1, false)) << devio::errstring();
    // Without a reply the call returns before the request is recorded, so the test polls until the
    // single request shows up; -1 goes out as 0xFF.
    ASSERT_TRUE(testsupport::eventually([&] { return requestsTo(kId, 1).size() == 1; }));
    EXPECT_EQ(paramsOf(requestsTo(kId, 1).front()), Bytes{0xFF});
    EXPECT_NE(traces.text().find("(currHost = -1)"), std::string::npos);
}

TEST_F(Feature1814ChangeHostTest, CookiesNeedAnArrayAsLongAsTheAnswer) {
    // Twenty slots leave room to check that the slot after a 16-cookie answer stays 0.
    short cookies[20] = {};
    short size = 0;
    // Refused arguments send nothing and leave the record.
    sentinel();
    EXPECT_FALSE(hosts->GetCookies(&size, cookies));
    size = 5;
    EXPECT_FALSE(hosts->GetCookies(&size, nullptr));
    EXPECT_FALSE(hosts->GetCookies(nullptr, cookies));
    EXPECT_TRUE(recordUnchanged());
    EXPECT_TRUE(scriptedDevice->requests().empty());

    // The answer holds 16 bytes, 0xF0 through 0xFF.
    Bytes payload(16);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<Byte>(0xF0 + i);
    }
    scriptedDevice->answerNext(ScriptedAnswer::payload(payload));
    // A size of 15 is smaller than the 16-byte answer, so the call fails after the request went
    // through, with size and array untouched.
    size = 15;
    EXPECT_FALSE(hosts->GetCookies(&size, cookies));
    EXPECT_EQ(size, 15);
    EXPECT_EQ(cookies[0], 0);
    // The refusal adds no error to the request's own success.
    EXPECT_EQ(devio::errcode, ErrorCode::Success);

    scriptedDevice->answerNext(ScriptedAnswer::payload(payload));
    // With a size of 16 every byte becomes one cookie, 0xF0 through 0xFF, and cookies[16] keeps
    // its 0.
    size = 16;
    ASSERT_TRUE(hosts->GetCookies(&size, cookies));
    EXPECT_EQ(size, 16);
    EXPECT_EQ(cookies[0], 0xF0);
    EXPECT_EQ(cookies[15], 0xFF);
    EXPECT_EQ(cookies[16], 0);
}

TEST_F(Feature1814ChangeHostTest, SuccessfulCookieWriteIsAnnouncedWithTheArgumentsAsPassed) {
    CookieEvents first;
    CookieEvents second;
    // Both subscribers must receive the same single event.
    first.subscribe(hosts, inlineExecutor());
    second.subscribe(hosts, inlineExecutor());
    scriptedDevice->answerNext(ScriptedAnswer::payload({2, 4, 0}));
    // Only the low bytes 0x02 and 0x04 go out on function 3, while the event carries the full 258
    // and 772.
    ASSERT_TRUE(hosts->SetCookie(0x0102, 0x0304));
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x02, 0x04}));
    EXPECT_EQ(lastScriptedFunction(), 3);
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"1:258:772"});
    EXPECT_EQ(second.log.events(), std::vector<std::string>{"1:258:772"});

    // A failed write passes its error code through and raises no event, so each log still holds
    // one entry.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20InvalidArgument));
    EXPECT_FALSE(hosts->SetCookie(1, 1));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    EXPECT_EQ(first.log.events().size(), 1u);
}

} // namespace feature1814_test
