// Keyboard backlight 0x1981: the duration byte each way with its trace lines, and every notification
// of three bytes or more as a backlight change.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1981KeyboardBacklight.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1981_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::SimReply;

// The feature number used for listing, scripted replies and request lookups.
constexpr std::uint16_t kId = 0x1981;

// Records each change event as its three values joined by spaces, so deliveries can be compared as
// text.
class ChangeRecorder : public devio::IIFeature1981KeyboardBacklight::Report {
public:
    void onBacklightChangeEvent(short a, short b, short c) override {
        log.add(std::to_string(a) + ' ' + std::to_string(b) + ' ' + std::to_string(c));
    }
    testsupport::EventLog log;
};

class Feature1981KeyboardBacklightTest : public testsupport::FeatureFixture {};

TEST_F(Feature1981KeyboardBacklightTest, DurationTravelsAsOneByteAndTheSetLineShowsTheReply) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    // Function 0 answers 0xC8, and the duration must read as 200.
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0xC8}); });
    // Function 1, the setter, answers 0x07, and that reply value is what the set trace line shows.
    sim->onFeature(kId, 1, [](const auto&) { return SimReply::ok({0x07}); });
    auto backlight = feature<devio::IFeature1981KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr) << devio::errstring();
    short duration = 0;
    ASSERT_TRUE(backlight->GetBacklightDuration(&duration));
    // 0xC8 must widen as unsigned to 200, not sign-extend to -56.
    EXPECT_EQ(duration, 200) << "unsigned byte";
    ASSERT_TRUE(backlight->SetBacklightDuration(0x0134));
    // Only the low byte of 0x0134 is sent, so the high byte 0x01 is dropped.
    EXPECT_EQ(paramsOf(requestsTo(kId, 1).back()), Bytes{0x34});
    const auto text = trace.text();
    EXPECT_NE(text.find("(*duration = 200, )"), std::string::npos);
    // The set line prints 7 from the reply, not the 0x0134 that was asked for.
    EXPECT_NE(text.find("SetBacklightDuration (*duration = 7)"), std::string::npos);
}

// Event 5 is not special: any event number with at least three bytes becomes a change callback.
// Each subscriber gets its own delivery job.
TEST_F(Feature1981KeyboardBacklightTest, AnyEventIsAChangeAndAShortOneSetsTheDeliveringThreadsRecord) {
    listFeature(kId);
    auto backlight = feature<devio::IFeature1981KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr);
    ChangeRecorder first, second;
    backlight->manual_subscribe(&first, executor());
    backlight->manual_subscribe(&second, executor());
    // 0xFF must reach the callback as 255, so the event bytes widen unsigned into the short
    // parameters.
    notify(kId, 5, {0x02, 0x0A, 0xFF});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"2 10 255"});
    EXPECT_EQ(second.log.events(), first.log.events());
    EXPECT_EQ(jobsNamed("Feature1981KeyboardBacklight::Report::onBacklightChangeEvent"), 2u);

    // This second object is subscribed through the interface's own manual_subscribe, so
    // onFeatureReport can be fed bytes directly.
    auto direct = scripted<devio::Feature1981KeyboardBacklight>(kId);
    direct->devio::IFeature1981KeyboardBacklight::manual_subscribe(&first, executor());
    sentinel();
    // Two bytes are one short. The error code must read CommandResponseTooShort, and no callback
    // is added, so the log still holds only the first event.
    direct->onFeatureReport(0, {0x02, 0x0A});
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(first.log.count(), 1u);
}

// After the device is dropped, calls fail with DeviceRemoved, leave their output (9) untouched,
// and add no request to the simulator.
TEST_F(Feature1981KeyboardBacklightTest, GoneDeviceIsAskedNothing) {
    listFeature(kId);
    auto backlight = feature<devio::IFeature1981KeyboardBacklight>();
    ASSERT_NE(backlight, nullptr);
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    short duration = 9;
    EXPECT_FALSE(backlight->GetBacklightDuration(&duration));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(duration, 9);
    EXPECT_FALSE(backlight->SetBacklightDuration(1));
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1981_test
