// The ratchet wheel's divert mode, its movement notifications and other programs' mode changes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2130RatchetWheel.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FeatureFixture.h"

namespace feature2130_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Checks the ratchet wheel feature. GetWheelMode reads function 0, and SetWheelMode marks the
// device configured before it writes function 1. Event 0 notifications become movement events, and
// another program's function 1 answer becomes a mode event. Each test subscribes a WheelEvents
// through the interface, and the report cases also check the job names the naming executor
// records.
constexpr std::uint16_t kId = 0x2130;

// Converts to the interface so manual_subscribe and manual_unsubscribe are reached through it.
devio::IFeature2130RatchetWheel& as_interface(devio::Feature2130RatchetWheel& feature) {
    return feature;
}

class WheelEvents : public devio::IIFeature2130RatchetWheel::Report {
public:
    void onWheelMovement(int first, int second) override {
        log.add("movement " + std::to_string(first) + " " + std::to_string(second));
    }
    void onModeChanged(unsigned int swid, short divert) override {
        log.add("mode " + std::to_string(swid) + " " + std::to_string(divert));
    }
    testsupport::EventLog log;
};

class Feature2130RatchetWheelTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::Feature2130RatchetWheel> wheel() {
        auto made = scripted<devio::Feature2130RatchetWheel>(kId);
        as_interface(*made).manual_subscribe(&events, executor());
        return made;
    }
    WheelEvents events;
};

TEST_F(Feature2130RatchetWheelTest, WheelModeIsReadAndSetAfterTheConfiguredMark) {
    testsupport::DevioTraceCapture trace;
    auto feature = wheel();
    short divert = -1;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xFF, 0x00, 0x00}));
    ASSERT_TRUE(feature->GetWheelMode(&divert));
    // The byte 0xFF reads as 255, not -1, though divert is a short.
    EXPECT_EQ(divert, 255);
    EXPECT_EQ(lastScriptedFunction(), 0);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x07, 0x00, 0x00}));
    // Only the low byte of 0x0101 goes out, as the single parameter 0x01.
    ASSERT_TRUE(feature->SetWheelMode(0x0101));
    EXPECT_EQ(scriptedDevice->configurations(), 1);
    EXPECT_EQ(lastScriptedFunction(), 1);
    EXPECT_EQ(lastScriptedParams(), Bytes{0x01});
    // The Set is sent with Cached::No.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    // The trace shows what the device answered, not what was sent.
    EXPECT_NE(trace.text().find("(divert = 7)"), std::string::npos);
}

TEST_F(Feature2130RatchetWheelTest, NothingIsSentWhenTheDeviceCannotBeMarkedConfigured) {
    testsupport::DevioTraceCapture trace;
    auto feature = wheel();
    // The mark fails with DeviceRemoved, so SetWheelMode must stop before any request and leave
    // that code in errcode.
    scriptedDevice->refuseConfiguration(devio::ErrorCode::DeviceRemoved);
    EXPECT_FALSE(feature->SetWheelMode(1));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::DeviceRemoved);
    EXPECT_TRUE(scriptedDevice->requests().empty());
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

TEST_F(Feature2130RatchetWheelTest, ReportsBecomeMovementAndModeEvents) {
    struct Case {
        const char* name;
        bool notification;
        unsigned int function; // event index of a notification
        Bytes payload;
        std::vector<std::string> events;
        std::vector<std::string> jobs;
    };
    const Case cases[] = {
        {"signed movement", true, 0, {0xFE, 0x02}, {"movement -2 2"}, {"Feature2130RatchetWheel::Report::onWheelMovement"}},
        {"missing byte reads 0", true, 0, {0x05}, {"movement 5 0"}, {"Feature2130RatchetWheel::Report::onWheelMovement"}},
        {"empty", true, 0, {}, {"movement 0 0"}, {"Feature2130RatchetWheel::Report::onWheelMovement"}},
        {"other event", true, 1, {0x01, 0x01}, {}, {}},
        {"another program set the mode", false, 1, {0x01, 0x00}, {"mode 3 1"}, {"Feature2130RatchetWheel::Report::onModeChanged"}},
        {"unsigned mode", false, 1, {0x80}, {"mode 3 128"}, {"Feature2130RatchetWheel::Report::onModeChanged"}},
        {"another program read the mode", false, 0, {0x01}, {}, {}},
    };
    auto feature = wheel();
    // Movement takes two signed bytes and reads a missing one as 0, so an empty payload still
    // gives "movement 0 0". Mode answers carry the software id 3 passed below and read the byte
    // unsigned, so 0x80 is 128. Event 1 notifications and function 0 answers produce nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        // A fresh naming executor per case keeps names() to that case's jobs, and the subscription
        // is renewed after it is replaced.
        naming = std::make_shared<testsupport::NamingExecutor>();
        as_interface(*feature).manual_unsubscribe(&events);
        as_interface(*feature).manual_subscribe(&events, executor());
        if (c.notification) {
            feature->onFeatureReport(static_cast<int>(c.function), c.payload);
        } else {
            feature->onUnexpectedResponse(c.function, 3, c.payload);
        }
        EXPECT_EQ(events.log.events(), c.events);
        EXPECT_EQ(naming->names(), c.jobs);
    }
}

TEST_F(Feature2130RatchetWheelTest, TheDevicesReportsReachTheListedFeature) {
    // listFeature puts the feature on the simulated device so the lookup below finds it.
    listFeature(kId);
    auto feature = this->feature<devio::IFeature2130RatchetWheel>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    feature->manual_subscribe(&events, executor());
    notify(kId, 0, {0xFF, 0x01});
    // With no software id given, the mode event carries 3.
    otherProgramReply(kId, 1, {0x02});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(events.log.events(), (std::vector<std::string>{"movement -1 1", "mode 3 2"}));
    // Drops the subscription before events goes away with the fixture.
    feature->manual_unsubscribe(&events);
}

} // namespace feature2130_test
