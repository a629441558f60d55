// The thumbwheel's description, status and reporting, its rotation notifications, and the status
// read back on the library's pool after another program changed the reporting.

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2150Thumbwheel.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FeatureFixture.h"

namespace feature2150_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using Mode = devio::IIFeature2150Thumbwheel::ReportingMode;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

// Checks the thumbwheel feature. GetThumbwheelInfo and GetThumbwheelStatus decode scripted
// answers, SetThumbwheelReporting marks the device configured before writing function 2, and event
// 0 notifications become OnThumbwheelEvent calls. When another program's function 2 answer
// arrives, the feature reads the status again through function 1 and reports it as
// OnThumbwheelReportingChanged. The listed tests check that read back on the simulated device, off
// the thread that delivers notifications.
constexpr std::uint16_t kId = 0x2150;

// Logs each event together with the thread it ran on, so tests can compare where events were
// delivered.
class ThumbwheelEvents : public devio::IIFeature2150Thumbwheel::Event {
public:
    void OnThumbwheelEvent(short rotation, int second, Byte third, bool flag1, bool flag2, bool flag3) override {
        std::ostringstream line;
        // Bools stream as 0 or 1 with no separator, and the byte is widened so it prints as a
        // number.
        line << "wheel " << rotation << " " << second << " " << int{third} << " " << flag1 << flag2 << flag3;
        record(line.str());
    }
    void OnThumbwheelReportingChanged(unsigned int swid, Mode mode, bool flag) override {
        std::ostringstream line;
        line << "reporting " << swid << " " << int{mode} << " " << flag;
        record(line.str());
    }
    // threads takes the mutex because events arrive on library threads while the test thread reads
    // threadOf.
    void record(const std::string& line) {
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        log.add(line);
    }
    // at throws if fewer events than asked were recorded.
    std::thread::id threadOf(std::size_t event) {
        std::lock_guard lock(mutex);
        return threads.at(event);
    }
    testsupport::EventLog log;
    std::mutex mutex;
    std::vector<std::thread::id> threads; // mutex
};

class Feature2150ThumbwheelTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::Feature2150Thumbwheel> thumbwheel() {
        auto made = scripted<devio::Feature2150Thumbwheel>(kId);
        // The subscription goes through the interface, which static_cast selects.
        static_cast<devio::IFeature2150Thumbwheel&>(*made).manual_subscribe(&events, executor());
        return made;
    }
    // The feature on the simulated device, its status function answering `status`.
    std::shared_ptr<devio::IFeature2150Thumbwheel> listed(Bytes status) {
        listFeature(kId);
        // Every function 1 request the simulated device gets is answered with status.
        sim->onFeature(kId, 1, [status](const testsupport::Report&) { return SimReply::ok(status); });
        auto found = feature<devio::IFeature2150Thumbwheel>();
        if (found) {
            found->manual_subscribe(&events, executor());
        }
        return found;
    }
    // Unsubscribes the listed feature before the fixture tears down, and only while a device
    // exists for the lookup.
    void TearDown() override {
        if (auto found = device ? feature<devio::IFeature2150Thumbwheel>() : nullptr) {
            found->manual_unsubscribe(&events);
        }
        FeatureFixture::TearDown();
    }
    ThumbwheelEvents events;
};

TEST_F(Feature2150ThumbwheelTest, InfoDecodesBigEndianValuesAndFlags) {
    auto feature = thumbwheel();
    unsigned short first = 0, second = 0, last = 0;
    devio::IIFeature2150Thumbwheel::Direction direction{};
    bool bits[4] = {};
    // 0x0064 is 100 and 0x000A is 10 in big-endian order, byte 4 is the direction, 0x0F sets all
    // four flags, and 0x0005 is the last value.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x64, 0x00, 0x0A, 0x01, 0x0F, 0x00, 0x05}));
    ASSERT_TRUE(feature->GetThumbwheelInfo(&first, &second, &direction, &bits[0], &bits[1], &bits[2], &bits[3], &last));
    EXPECT_EQ(lastScriptedFunction(), 0);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 10);
    EXPECT_EQ(int{direction}, 1);
    EXPECT_TRUE(bits[0] && bits[1] && bits[2] && bits[3]);
    EXPECT_EQ(last, 5);

    // Seven bytes are one short, so the read fails and first keeps its 100 from the earlier read.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(feature->GetThumbwheelInfo(&first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(first, 100);
}

TEST_F(Feature2150ThumbwheelTest, StatusRefusesAModeAboveOneOnlyWhenTheModeIsAsked) {
    struct Case {
        const char* name;
        Bytes reply;
        bool askMode;
        bool ok;
        int mode;
        bool flags[3];
    };
    const Case cases[] = {
        {"mode 1", {0x01, 0x05, 0x00}, true, true, 1, {true, false, true}},
        {"mode 2 refused", {0x02, 0x07, 0x00}, true, false, -1, {false, false, false}},
        {"mode 2 not asked", {0x02, 0x02, 0x00}, false, true, -1, {false, true, false}},
    };
    testsupport::DevioTraceCapture trace;
    auto feature = thumbwheel();
    // Byte 0 is the mode and the low three bits of byte 1 are the flags, so 0x05 gives true false
    // true. A mode of 2 fails the read only when a mode output is given, and then no flag is
    // written either. With no mode pointer, 0x02 still gives false true false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        // 0xEE marks an unwritten mode; a refused or unasked mode must leave it.
        auto mode = static_cast<Mode>(0xEE);
        bool flags[3] = {};
        EXPECT_EQ(feature->GetThumbwheelStatus(c.askMode ? &mode : nullptr, &flags[0], &flags[1], &flags[2]), c.ok);
        EXPECT_EQ(lastScriptedFunction(), 1);
        EXPECT_EQ(int{mode}, c.mode < 0 ? 0xEE : c.mode);
        EXPECT_EQ((std::vector<bool>{flags[0], flags[1], flags[2]}),
                  (std::vector<bool>{c.flags[0], c.flags[1], c.flags[2]}));
        // The refusal is traced, as checked below, but leaves errcode at Success.
        EXPECT_EQ(devio::errcode, devio::ErrorCode::Success); // a refused mode sets no error
    }
    EXPECT_NE(trace.text().find("invalid reporting mode value 2"), std::string::npos);
}

TEST_F(Feature2150ThumbwheelTest, ReportingIsSetAfterTheConfiguredMarkAndNotWithoutIt) {
    testsupport::DevioTraceCapture trace;
    auto feature = thumbwheel();
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    ASSERT_TRUE(feature->SetThumbwheelReporting(Mode{1}, true));
    EXPECT_EQ(scriptedDevice->configurations(), 1);
    EXPECT_EQ(lastScriptedFunction(), 2);
    // Mode 1 and true go out as the two bytes 0x01 0x01.
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x01, 0x01}));

    // A second feature over the same device, whose mark is then refused, so its Set must add
    // nothing to the one request already sent.
    auto refused = scripted<devio::Feature2150Thumbwheel>(kId);
    scriptedDevice->refuseConfiguration(devio::ErrorCode::DeviceRemoved);
    EXPECT_FALSE(refused->SetThumbwheelReporting(Mode{0}, false));
    EXPECT_EQ(scriptedDevice->requests().size(), 1u);
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

TEST_F(Feature2150ThumbwheelTest, NotificationsDecodeRotationAndFlagsAndShortOnesAreTraced) {
    struct Case {
        const char* name;
        int event;
        Bytes payload;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"signed rotation, three flags", 0, {0xFF, 0xFE, 0x01, 0x2C, 0x03, 0x0E}, {"wheel -2 300 3 111"}},
        {"bit 0 is not passed", 0, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01}, {"wheel 1 0 0 000"}},
        {"five bytes", 0, {0x00, 0x01, 0x00, 0x00, 0x00}, {}},
        {"other event", 1, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01}, {}},
    };
    testsupport::DevioTraceCapture trace;
    auto feature = thumbwheel();
    // Rotation is the first two bytes as signed big-endian, then an unsigned two-byte value, byte
    // 4 as is, and bits 1 to 3 of the last byte as the flags. So 0xFFFE is -2, 0x012C is 300, and
    // 0x0E sets all three flags while 0x01 sets none. Five bytes are traced and dropped, and event
    // 1 produces nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        feature->onFeatureReport(c.event, c.payload);
        EXPECT_EQ(events.log.events(), c.events);
    }
    EXPECT_NE(trace.text().find("invalid event packet size 5 bytes"), std::string::npos);
    // Only the two delivered events ran as jobs.
    EXPECT_EQ(naming->names(), (std::vector<std::string>(2, "Feature2150Thumbwheel::Event::OnThumbwheelEvent")));
}

TEST_F(Feature2150ThumbwheelTest, AnotherProgramsReportingChangeIsReadBackOffTheReportThread) {
    auto feature = listed({0x01, 0x01});
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // The status answer waits while a notification goes through the report thread.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 1));
    // Another program's function 2 answer with software id 2 starts the status read back.
    otherProgramReply(kId, 2, {0x00, 0x00}, 2);
    // Once the read is held at the device, the notification must still arrive, so the read back
    // does not hold up notification delivery.
    ASSERT_TRUE(sim->waitForRequests(1, sim->featureCall(kId, 1)));
    notify(kId, 0, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
    ASSERT_TRUE(testsupport::eventually([&] { return events.log.count() == 1; }));
    // Releasing lets the held status 0x01 0x01 through, giving mode 1 and flag 1 in the reporting
    // event.
    EXPECT_EQ(sim->releaseHeld(), 1u);
    ASSERT_TRUE(testsupport::eventually([&] { return events.log.count() == 2; }));
    EXPECT_EQ(events.log.events(), (std::vector<std::string>{"wheel 2 0 0 000", "reporting 2 1 1"}));
    // The two events ran on different threads, and the reporting one also ran off the test thread.
    EXPECT_NE(events.threadOf(0), events.threadOf(1));
    EXPECT_NE(events.threadOf(1), std::this_thread::get_id());
    EXPECT_EQ(naming->names().back(), "Feature2150Thumbwheel::Event::OnThumbwheelReportingChanged");

    // A reply to another function only traces.
    otherProgramReply(kId, 1, {0x00, 0x00}, 2);
    ASSERT_TRUE(delivered());
    // The function 1 reply drew no second status read.
    EXPECT_EQ(sim->requestCount(sim->featureCall(kId, 1)), 1u);
}

TEST_F(Feature2150ThumbwheelTest, AFailedReadBackIsTracedAndProducesNothing) {
    testsupport::DevioTraceCapture trace;
    auto feature = listed({0x02, 0x01}); // a mode the read refuses
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // The read back fails on mode 2, so only the trace shows it and no event is logged.
    otherProgramReply(kId, 2, {0x00, 0x00}, 2);
    ASSERT_TRUE(testsupport::eventually(
        [&] { return trace.text().find("GetThumbwheelStatus failed") != std::string::npos; }));
    EXPECT_EQ(events.log.count(), 0u);
}

} // namespace feature2150_test
