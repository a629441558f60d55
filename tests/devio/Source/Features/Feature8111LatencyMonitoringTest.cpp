// Feature 0x8111: the bound list checks on both switches, the request block with its low bytes,
// the capabilities, and the eight values of latency events.

#include "devio/Source/Features/Feature8111LatencyMonitoring.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8111_test {

using devio::Byte;
using devio::Feature8111LatencyMonitoring;
using Info = devio::IIFeature8111LatencyMonitoring::LatencyEventInfo;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Tests for a latency-monitoring feature over a scripted device. EnableNotifications validates the
// bound list before anything is sent, and otherwise sends one eight-byte block through function 1.
// GetCapabilities reads three bytes through function 0, and latency events are checked by
// subscribing a Recorder and waiting on delivered(). Refused calls must leave both the error
// record and the device's request list unchanged.
constexpr int kId = 0x8111;

// Keeps every LatencyEventInfo delivered, in order.
class Recorder : public devio::IIFeature8111LatencyMonitoring::Report {
public:
    void onLatencyEvent(const Info& info) override { events.add(info); }
    testsupport::Recorded<Info> events;
};

class Feature8111LatencyMonitoringTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Feature8111LatencyMonitoring> latency = scripted<Feature8111LatencyMonitoring>(kId);
};

TEST_F(Feature8111LatencyMonitoringTest, SwitchSendsItsBlockOrRefusesTheListBeforeSending) {
    // An empty sent means the call must return false, send nothing and leave the error record
    // alone.
    struct Case {
        const char* what;
        bool enable;
        uint8_t setting;
        std::vector<unsigned int> bounds;
        Bytes sent; // empty: refused
    };
    // Enabling needs exactly six strictly rising bounds; disabling accepts fewer and pads the
    // block with zeros, but still refuses more than six or a falling pair. The block is the enable
    // flag, then the setting, then each bound's low byte, so 0x0132 goes out as 0x32.
    const Case cases[] = {
        {"enable", true, 5, {10, 20, 30, 40, 50, 60}, {0x01, 0x05, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C}},
        {"low bytes only", true, 1, {0x0132, 0x0133, 0x0134, 0x0135, 0x0136, 0x0137},
         {0x01, 0x01, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}},
        {"disable, no list", false, 0, {}, {0x00, 0x00, 0, 0, 0, 0, 0, 0}},
        {"disable, two bounds", false, 7, {3, 4}, {0x00, 0x07, 0x03, 0x04, 0, 0, 0, 0}},
        {"enable, five bounds", true, 5, {10, 20, 30, 40, 50}, {}},
        {"enable, seven bounds", true, 5, {10, 20, 30, 40, 50, 60, 70}, {}},
        {"enable, a repeat", true, 5, {10, 20, 20, 40, 50, 60}, {}},
        {"enable, falling", true, 5, {10, 20, 30, 40, 60, 50}, {}},
        {"disable, falling", false, 0, {2, 1}, {}},
        {"disable, seven bounds", false, 0, {1, 2, 3, 4, 5, 6, 7}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The request count taken before the call lets a refused case be shown to send nothing.
        const auto sent = scriptedDevice->requests().size();
        if (!c.sent.empty()) {
            // A reply is queued only when a request is expected, so a refused case leaves no
            // answer behind for the next one.
            scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        }
        sentinel();
        EXPECT_EQ(latency->EnableNotifications(c.enable, c.setting, c.bounds), !c.sent.empty());
        if (c.sent.empty()) {
            EXPECT_TRUE(recordUnchanged());
            EXPECT_EQ(scriptedDevice->requests().size(), sent);
            continue;
        }
        EXPECT_EQ(lastScriptedFunction(), 1);
        EXPECT_EQ(lastScriptedParams(), c.sent);
    }
}

TEST_F(Feature8111LatencyMonitoringTest, CapabilitiesTakeThreeBytesAndStayOnFailure) {
    // The fields start at marker values so the failed read below can be shown to keep the last
    // good result.
    devio::IIFeature8111LatencyMonitoring::Capabilities capabilities{0x0A, 0x0B, 0x0C};
    // A four-byte reply fills the three fields from its first three bytes.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02, 0x03, 0x04}));
    ASSERT_TRUE(latency->GetCapabilities(capabilities));
    EXPECT_EQ(Bytes({capabilities.byte0, capabilities.byte1, capabilities.byte2}), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(lastScriptedFunction(), 0);
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    // A busy failure must leave the fields at 1, 2, 3.
    scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20Busy));
    EXPECT_FALSE(latency->GetCapabilities(capabilities));
    EXPECT_EQ(Bytes({capabilities.byte0, capabilities.byte1, capabilities.byte2}), (Bytes{0x01, 0x02, 0x03}));

    expectEachFailsOnceTheDeviceIsGone<Feature8111LatencyMonitoring>(
        latency, {{"GetCapabilities",
                   [](Feature8111LatencyMonitoring& f) {
                       devio::IIFeature8111LatencyMonitoring::Capabilities c;
                       return f.GetCapabilities(c);
                   }},
                  {"EnableNotifications",
                   [](Feature8111LatencyMonitoring& f) { return f.EnableNotifications(false, 0, {}); }}});
}

TEST_F(Feature8111LatencyMonitoringTest, LatencyEventsCarryEightBigEndianValues) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8111LatencyMonitoring>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // Sixteen bytes on function 0 become eight big-endian 16-bit values: 0x00 0x01 gives 1, and so
    // on through 0x00 0x08 giving 8.
    notify(kId, 0, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08});
    // The function 1 notification and the direct 15-byte report add no event, so exactly one
    // arrives.
    notify(kId, 1, Bytes(16, 0x01));
    ASSERT_TRUE(delivered());
    std::dynamic_pointer_cast<Feature8111LatencyMonitoring>(feature)->onFeatureReport(0, Bytes(15, 0x01));
    const auto events = recorder.events.all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values, (std::array<std::uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(naming->names(), std::vector<std::string>{"Feature8111LatencyMonitoring::Report::onLatencyEvent"});
}

} // namespace feature8111_test
