// Feature 0x9001: the bytes of every sensor command, the register read with and without an output,
// the mixed byte orders of tracking reports, frame captures, and the level-0 traces of malformed
// reports.

#include "devio/Source/Features/Feature9001TestPMW3816.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature9001_test {

using devio::Byte;
using devio::Feature9001TestPMW3816;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using Tracking = std::tuple<int16_t, int16_t, Byte, Byte, Byte, Byte, uint16_t, uint16_t, Byte, uint16_t>;

// Feature id used both for scripting the sensor feature and for listing it on the simulated
// device.
constexpr int kId = 0x9001;
// Sixteen bytes that decode to the expected tuple in the report test. Bytes 0-1 give -1. Bytes 2-3
// {0x02,0x00} give 2, low byte first. Bytes 4-7 are single values. Bytes 8-9 and 10-11 give 0x0102
// and 0x0304, high byte first. Byte 12 must be 0, byte 13 gives 0x05 and bytes 14-15 give 0x0607.
const Bytes kTracking{0xFF, 0xFF, 0x02, 0x00, 0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0x06, 0x07};

// Keeps every callback in arrival order so tests can compare the whole sequence per subscriber.
class Recorder : public devio::IIFeature9001TestPMW3816::Event {
public:
    void OnTrackingReport(int16_t a, int16_t b, Byte c, Byte d, Byte e, Byte f, uint16_t g, uint16_t h, Byte i,
                          uint16_t j) override {
        tracking.add({a, b, c, d, e, f, g, h, i, j});
    }
    void OnFrameCaptureReport(std::vector<Byte> payload) override { frames.add(std::move(payload)); }
    testsupport::Recorded<Tracking> tracking;
    testsupport::Recorded<Bytes> frames;
};

class Feature9001TestPMW3816Test : public testsupport::FeatureFixture {
protected:
    // Each test gets its own scripted sensor from the fixture.
    std::shared_ptr<Feature9001TestPMW3816> sensor = scripted<Feature9001TestPMW3816>(kId);
};

// Each command must send its own function index and parameters, uncached. TrackingTest(0x1234)
// shows the 16-bit argument sent high byte first as {0x12, 0x34}.
TEST_F(Feature9001TestPMW3816Test, EachCommandSendsItsFunctionAndBytes) {
    struct Case {
        const char* what;
        std::function<bool(Feature9001TestPMW3816&)> call;
        int function;
        Bytes params;
    };
    const std::vector<Case> cases{
        {"read", [](Feature9001TestPMW3816& f) { return f.ReadSensorRegister(0x02, nullptr); }, 0, {0x02}},
        {"write", [](Feature9001TestPMW3816& f) { return f.WriteSensorRegister(0x0A, 0x5B); }, 1, {0x0A, 0x5B}},
        {"reset", [](Feature9001TestPMW3816& f) { return f.ResetSensor(); }, 2, {}},
        {"shutdown", [](Feature9001TestPMW3816& f) { return f.ShutdownSensor(); }, 3, {}},
        {"tracking test", [](Feature9001TestPMW3816& f) { return f.TrackingTest(0x1234); }, 4, {0x12, 0x34}},
        {"frame capture", [](Feature9001TestPMW3816& f) { return f.FrameCapture(); }, 5, {}},
        {"continuous power", [](Feature9001TestPMW3816& f) { return f.ContinuousPower(); }, 6, {}},
    };
    std::vector<std::pair<std::string, std::function<bool(Feature9001TestPMW3816&)>>> all;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One answer is queued per command so each call finds a reply waiting.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0x99, 0, 0}));
        EXPECT_TRUE(c.call(*sensor)) << devio::errstring();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.params);
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
        // The same calls are kept to check afterwards that each fails once the device is gone.
        all.emplace_back(c.what, c.call);
    }
    // The read writes reply byte 0 into the output, here 0x5C. A failed read leaves 0x5C in place.
    Byte value = 0x11;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x5C, 0, 0}));
    ASSERT_TRUE(sensor->ReadSensorRegister(0x03, &value));
    EXPECT_EQ(value, 0x5C);
    scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20Busy));
    EXPECT_FALSE(sensor->ReadSensorRegister(0x03, &value));
    EXPECT_EQ(value, 0x5C);

    expectEachFailsOnceTheDeviceIsGone<Feature9001TestPMW3816>(sensor, all);
}

// Two subscribers each get exactly one tracking report and one 16-byte frame, passed whole. The
// notification on function 2 with tracking bytes calls neither event. The job names show each
// event run once per subscriber.
TEST_F(Feature9001TestPMW3816Test, TrackingReportsMixTheirByteOrdersAndFramesGoOutWhole) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature9001TestPMW3816>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder first;
    Recorder second;
    feature->manual_subscribe(&first, executor());
    feature->manual_subscribe(&second, executor());
    Bytes frame(16);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<Byte>(i * 3);
    }
    notify(kId, 0, kTracking);
    notify(kId, 1, frame);
    notify(kId, 2, kTracking);
    ASSERT_TRUE(delivered());
    const Tracking expected{-1, 2, 0x10, 0x20, 0x30, 0x40, 0x0102, 0x0304, 0x05, 0x0607};
    for (const Recorder* r : {&first, &second}) {
        EXPECT_EQ(r->tracking.all(), std::vector<Tracking>{expected});
        EXPECT_EQ(r->frames.all(), std::vector<Bytes>{frame});
    }
    EXPECT_EQ(naming->names(), (std::vector<std::string>{"Feature9001TestPMW3816::Event::OnTrackingReport",
                                                         "Feature9001TestPMW3816::Event::OnTrackingReport",
                                                         "Feature9001TestPMW3816::Event::OnFrameCaptureReport",
                                                         "Feature9001TestPMW3816::Event::OnFrameCaptureReport"}));
}

// Three malformed reports are dropped with one error trace each: byte 12 not zero, and 15 bytes on
// functions 0 and 1. Fifteen bytes on function 2 add no trace, so the event-name count stays at 3.
TEST_F(Feature9001TestPMW3816Test, MalformedReportsAreDroppedWithOneErrorTraceEach) {
    testsupport::DevioTraceCapture trace;
    Recorder recorder;
    std::static_pointer_cast<devio::IFeature9001TestPMW3816>(sensor)->manual_subscribe(&recorder, executor());
    Bytes separated = kTracking;
    separated[12] = 0x01;
    sensor->onFeatureReport(0, separated);
    sensor->onFeatureReport(0, Bytes(15, 0));
    sensor->onFeatureReport(1, Bytes(15, 0));
    sensor->onFeatureReport(2, Bytes(15, 0));
    EXPECT_TRUE(recorder.tracking.all().empty());
    EXPECT_TRUE(recorder.frames.all().empty());
    const std::string text = trace.text();
    EXPECT_EQ(occurrences(text, "OnTrackingReport, expected event packet at byte offset 12 to be 0"), 1u);
    EXPECT_EQ(occurrences(text, "OnTrackingReport, invalid event packet size 15 bytes"), 1u);
    EXPECT_EQ(occurrences(text, "OnFrameCaptureReport, invalid event packet size 15 bytes"), 1u);
    EXPECT_EQ(occurrences(text, "Feature9001TestPMW3816::Event::"), 3u);
}

// A reply carrying another software id (0x0C) is traced with its function and that id in
// lower-case hex.
TEST_F(Feature9001TestPMW3816Test, AnotherProgramsAnswerIsTracedWithItsFunctionAndSoftwareId) {
    testsupport::DevioTraceCapture trace;
    listFeature(kId);
    ASSERT_NE(feature<devio::IFeature9001TestPMW3816>(), nullptr) << devio::errstring();
    otherProgramReply(kId, 3, {0x01}, 0x0C);
    ASSERT_TRUE(delivered());
    EXPECT_EQ(occurrences(trace.text(), "func=3, swid=0xc"), 1u);
}

} // namespace feature9001_test
