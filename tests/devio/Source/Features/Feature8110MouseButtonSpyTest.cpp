// Feature 0x8110: the reply minimums of every operation, the button map made exactly 16 in both
// directions, and the 16-bit button value of notifications.

#include "devio/Source/Features/Feature8110MouseButtonSpy.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8110_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8110MouseButtonSpy;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Tests for a mouse-button spy feature driven through a scripted device: each test queues a reply
// with answerNext, calls one operation, then reads back the function number and parameters the
// fixture recorded. Each operation has its own minimum reply length, and the button map is made
// exactly 16 bytes both when sent and when received. Notifications are checked by subscribing a
// Recorder with manual_subscribe on the fixture's executor and waiting on delivered(). sentinel()
// and recordUnchanged() bracket calls that must leave the error record alone.
constexpr int kId = 0x8110;

// Keeps every button value delivered through onButtonReport in arrival order, so a test can
// compare the whole sequence at once.
class Recorder : public devio::IIFeature8110MouseButtonSpy::Report {
public:
    void onButtonReport(unsigned short buttons) override { reports.add(buttons); }
    testsupport::Recorded<unsigned short> reports;
};

// Returns n bytes counting up from from, wrapping past 0xFF through the Byte cast; counting(1, 4)
// is {1, 2, 3, 4}.
Bytes counting(Byte from, std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<Byte>(from + i);
    }
    return bytes;
}

class Feature8110MouseButtonSpyTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Feature8110MouseButtonSpy> spy = scripted<Feature8110MouseButtonSpy>(kId);
};

TEST_F(Feature8110MouseButtonSpyTest, EachOperationSendsItsFunctionAndTestsItsMinimum) {
    // One row per operation: function is the number its request must carry, and minimum is the
    // shortest reply the operation accepts.
    struct Case {
        const char* what;
        std::function<bool(Feature8110MouseButtonSpy&)> call;
        int function;
        std::size_t minimum;
    };
    const Case cases[] = {
        {"count", [](Feature8110MouseButtonSpy& f) { int c = 0; return f.GetButtonCount(&c); }, 0, 1},
        {"start", [](Feature8110MouseButtonSpy& f) { return f.StartSpy(); }, 1, 1},
        {"stop", [](Feature8110MouseButtonSpy& f) { return f.StopSpy(); }, 2, 1},
        {"get map", [](Feature8110MouseButtonSpy& f) { Bytes m; return f.GetButtonMap(m); }, 3, 16},
        {"set map", [](Feature8110MouseButtonSpy& f) { return f.SetButtonMap({}); }, 4, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Below three bytes the request itself fails; only the map operations test more.
        const std::size_t shortest = std::max<std::size_t>(c.minimum - 1, 3);
        // For a minimum of 1, shortest is max(0, 3) = 3, which is not below the minimum; so only
        // the two map operations get a 15-byte reply, and it must fail as too short.
        if (shortest < c.minimum) {
            scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(shortest, 0x01)));
            EXPECT_FALSE(c.call(*spy));
            EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        }
        // A reply of max(minimum, 3) bytes must succeed: 3 bytes for the one-byte operations and
        // 16 for the maps.
        scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(std::max<std::size_t>(c.minimum, 3), 0x01)));
        EXPECT_TRUE(c.call(*spy)) << devio::errstring();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        // No operation may be answered from a cache.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
}

TEST_F(Feature8110MouseButtonSpyTest, SetFillsTheMapToSixteenWithThePositionNumbers) {
    struct Case {
        const char* what;
        Bytes map;
        Bytes sent;
    };
    // The expected map for {5, 4} is the two given entries, then each remaining slot holding its
    // 1-based position, so bytes three to sixteen are 3 to 16 rather than continuing from the
    // given values.
    Bytes twoThenCounting = counting(1, 16);
    twoThenCounting[0] = 5;
    twoThenCounting[1] = 4;
    // An empty map becomes 1 to 16, and a 20-entry map keeps only its first 16 entries.
    const Case cases[] = {
        {"two entries", {5, 4}, twoThenCounting},
        {"empty", {}, counting(1, 16)},
        {"twenty entries", counting(0x40, 20), counting(0x40, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sixteen bytes meet SetButtonMap's reply minimum.
        scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(16, 0)));
        EXPECT_TRUE(spy->SetButtonMap(c.map));
        EXPECT_EQ(lastScriptedParams(), c.sent);
    }
}

TEST_F(Feature8110MouseButtonSpyTest, GetMakesTheMapSixteenAndKeepsItWholeOnFailure) {
    // The map starts as 20 bytes of 0xEE, so a failed read can be seen to leave both its size and
    // its content untouched.
    Bytes map(20, 0xEE);
    scriptedDevice->answerNext(ScriptedAnswer::payload({1, 2, 3}));
    EXPECT_FALSE(spy->GetButtonMap(map));
    EXPECT_EQ(map, Bytes(20, 0xEE));
    // An 18-byte reply turns the caller's 20-byte map into exactly the first 16 reply bytes.
    scriptedDevice->answerNext(ScriptedAnswer::payload(counting(0x10, 18)));
    ASSERT_TRUE(spy->GetButtonMap(map));
    EXPECT_EQ(map, counting(0x10, 16));

    // A null count pointer must fail without changing the error record and, as the request count
    // below shows, without sending anything.
    sentinel();
    EXPECT_FALSE(spy->GetButtonCount(nullptr));
    EXPECT_TRUE(recordUnchanged());
    int count = 0;
    // The first reply byte is read unsigned, so 0xFF gives 255.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xFF, 0, 0}));
    ASSERT_TRUE(spy->GetButtonCount(&count));
    EXPECT_EQ(count, 255);
    // Three requests: the two map reads and the count read; the null-pointer call added none.
    EXPECT_EQ(scriptedDevice->requests().size(), 3u);

    // Each operation must report failure once the device is gone.
    expectEachFailsOnceTheDeviceIsGone<Feature8110MouseButtonSpy>(
        spy, {{"GetButtonCount", [](Feature8110MouseButtonSpy& f) { int c = 0; return f.GetButtonCount(&c); }},
              {"StartSpy", [](Feature8110MouseButtonSpy& f) { return f.StartSpy(); }},
              {"StopSpy", [](Feature8110MouseButtonSpy& f) { return f.StopSpy(); }},
              {"GetButtonMap", [](Feature8110MouseButtonSpy& f) { Bytes m; return f.GetButtonMap(m); }},
              {"SetButtonMap", [](Feature8110MouseButtonSpy& f) { return f.SetButtonMap({1}); }}});
}

// Only function 0 carries button reports: 0x01, 0x02 becomes 0x0102 and the third byte is ignored.
// The function 1 notification yields nothing, and the later direct onFeatureReport call adds no
// recorded value.
TEST_F(Feature8110MouseButtonSpyTest, NotificationsCarryTheFirstTwoBytesMostSignificantFirst) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8110MouseButtonSpy>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    notify(kId, 0, {0x01, 0x02, 0x03});
    notify(kId, 1, {0x04, 0x05});
    ASSERT_TRUE(delivered());
    std::dynamic_pointer_cast<Feature8110MouseButtonSpy>(feature)->onFeatureReport(0, counting(1, 7));
    EXPECT_EQ(recorder.reports.all(), std::vector<unsigned short>{0x0102});
    // The single delivery runs as a job under this name.
    EXPECT_EQ(naming->names(), std::vector<std::string>{"Feature8110MouseButtonSpy::Report::onButtonReport"});
}

} // namespace feature8110_test
