// Presenter control and the 3D sensor: request layouts, reply minimums, signed 16-bit values, and the
// sensor's two kinds of motion report, each to its own subscribers.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1A00PresenterControl.h"
#include "devio/Source/Features/Feature1A013DSensor.h"
#include "support/EventLog.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1a00_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedCase;

// Each helper asks the scripted fixture for a feature object bound to its id, 0x1A00 or 0x1A01;
// the cases call these helpers inside their lambdas, so each call goes to the scripted device.
class Feature1A00PresenterControlTest : public testsupport::ScriptedFeatureFixture {
protected:
    std::shared_ptr<devio::Feature1A00PresenterControl> presenter() {
        return scripted<devio::Feature1A00PresenterControl>(0x1A00);
    }
    std::shared_ptr<devio::Feature1A013DSensor> sensor() {
        return scripted<devio::Feature1A013DSensor>(0x1A01);
    }
};

// Builds the bytes 1, 2, ..., size; counting(3) is {1, 2, 3}. It stands for both the expected
// request parameters and the canned replies whose values only need to be told apart.
Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>(i + 1);
    }
    return bytes;
}

// Each case gives the replies to script, the call, its expected result and error, then the
// function number and parameter bytes of its last request, and an optional check. Vibrate(0x01F4,
// 3) goes out as 01 F4 03, the 16-bit value high byte first. The nine settings 1, 2, 0x0304, 5,
// 0x0607, 8, 9, 10, 11 flatten to counting(11) the same way. A reply of 80 01 reads as the signed
// short 0x8001, which is -32767.
TEST_F(Feature1A00PresenterControlTest, PresenterRequestsAndReplies) {
    short info = 0;
    // s8 starts at 0xEE so that a nine-byte reply can be shown to leave the ninth output
    // untouched.
    Byte s1 = 0, s3 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0xEE;
    short s2 = 0, s4 = 0;
    // The three settings cases share this call, so they all decode into the same eight variables.
    const auto settings = [&] {
        return presenter()->GetPresenterSettings(&s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8);
    };
    const ScriptedCase cases[] = {
        {"info",
         {Bytes{0x80, 0x01, 0x00}},
         [&] { return presenter()->GetFeatureInfo(&info); },
         true,
         {},
         0,
         {0x00},
         [&] { EXPECT_EQ(info, -32767); }},
        {"vibrate",
         {Bytes{0, 0, 0}},
         [&] { return presenter()->Vibrate(0x01F4, 3); },
         true,
         {},
         1,
         {0x01, 0xF4, 0x03}},
        {"settings written in order",
         {Bytes{0, 0, 0}},
         [&] { return presenter()->SetPresenterSettings(1, 2, 0x0304, 5, 0x0607, 8, 9, 10, 11); },
         true,
         {},
         2,
         counting(11)},
        {"nine setting bytes: the last one left alone",
         {Bytes{0x01, 0xFF, 0x38, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}},
         settings,
         true,
         {},
         3,
         {0x00},
         [&] {
             // Reply 01 FF 38 04 05 06 07 08 09 gives s1 = 1, s2 = 0xFF38 = -200 (signed), s3 = 4,
             // s4 = 0x0506, and s5..s7 = 7, 8, 9. Nine bytes reach only as far as s7.
             EXPECT_EQ((std::array<int, 7>{s1, s2, s3, s4, s5, s6, s7}),
                       (std::array<int, 7>{1, -200, 4, 0x0506, 7, 8, 9}));
             // With no tenth byte, s8 keeps its 0xEE. In the next case, counting(10) supplies 10
             // as the tenth byte, and that lands in s8.
             EXPECT_EQ(s8, 0xEE);
         }},
        {"ten setting bytes", {counting(10)}, settings, true, {}, 3, {0x00}, [&] { EXPECT_EQ(s8, 10); }},
        {"eight setting bytes are too few",
         {counting(8)},
         [&] {
             // s1 is poisoned first, so the check proves that an eight-byte reply, which is too
             // short, writes none of the outputs.
             s1 = 0xEE;
             return settings();
         },
         false,
         ErrorCode::CommandResponseTooShort,
         3,
         {0x00},
         [&] { EXPECT_EQ(s1, 0xEE); }},
        {"failed send",
         {std::nullopt},
         [&] { return presenter()->GetFeatureInfo(&info); },
         false,
         ErrorCode::NoResponse,
         0,
         {0x00}},
    };
    // run replays each case against the scripted device. A std::nullopt reply stands for a send
    // that got no answer, which gives NoResponse.
    for (const auto& c : cases) {
        run(c);
    }
}

TEST_F(Feature1A00PresenterControlTest, SensorRequestsAndReplies) {
    Byte p1 = 0, p3 = 0, p4 = 0, count = 0, state = 0;
    short p2 = 0, p5 = 0, p6 = 0, p7 = 0;
    // The arguments 1, 2, 0x0304, 5, 6, 0x0708, 0x090A, 0x0B0C flatten, 16-bit values high byte
    // first, to counting(12). The write also needs a reply of twelve bytes: eleven fail, even
    // though the request still went out in full.
    const auto set = [&] { return sensor()->SetParameters(1, 2, 0x0304, 5, 6, 0x0708, 0x090A, 0x0B0C); };
    const ScriptedCase cases[] = {
        {"parameters written in order", {counting(12)}, set, true, {}, 0, counting(12)},
        {"a write answered with fewer than twelve bytes",
         {counting(11)},
         set,
         false,
         ErrorCode::CommandResponseTooShort,
         0,
         counting(12)},
        {"parameters read",
         {Bytes{0x01, 0xFF, 0x38, 0x04, 0x05, 0x80, 0x00, 0x00, 0x07, 0x7F, 0xFF}},
         [&] { return sensor()->GetParameters(&p1, &p2, &p3, &p4, &p5, &p6, &p7); },
         true,
         {},
         1,
         {0x00},
         [&] {
             // Reply 01 FF38 04 05 8000 0007 7FFF decodes as p1 = 1, p2 = -200, p3 = 4, p4 = 5, p5
             // = -32768, p6 = 7, p7 = 32767. These eleven bytes are the minimum, which is why ten
             // fail.
             EXPECT_EQ((std::array<int, 7>{p1, p2, p3, p4, p5, p6, p7}),
                       (std::array<int, 7>{1, -200, 4, 5, -32768, 7, 32767}));
         }},
        {"ten parameter bytes are too few",
         {counting(10)},
         [&] { return sensor()->GetParameters(&p1, &p2, &p3, &p4, &p5, &p6, &p7); },
         false,
         ErrorCode::CommandResponseTooShort,
         1,
         {0x00}},
        {"modes",
         {Bytes{0x03, 0, 0}},
         [&] { return sensor()->GetNumOfModes(&count); },
         true,
         {},
         2,
         {0x00},
         [&] { EXPECT_EQ(count, 3); }},
        {"mode set", {Bytes{0, 0, 0}}, [&] { return sensor()->SetMode(0x42); }, true, {}, 3, {0x42}},
        {"state",
         {Bytes{0x09, 0, 0}},
         [&] { return sensor()->Get3DSensorState(&state); },
         true,
         {},
         4,
         {0x00},
         [&] { EXPECT_EQ(state, 9); }},
        {"no output pointer",
         {Bytes{0x09, 0, 0}},
         [&] { return sensor()->Get3DSensorState(nullptr); },
         true,
         {},
         4,
         {0x00}},
    };
    // The last case shows that Get3DSensorState accepts a null output and still succeeds.
    for (const auto& c : cases) {
        run(c);
    }
}

// Logs the sensor's reports of both kinds, named by their kind.
class MotionRecorder : public devio::Subscriber<devio::IIFeature1A013DSensor::RawXYZReport>,
                       public devio::Subscriber<devio::IIFeature1A013DSensor::Notif1Report> {
public:
    // Each report becomes one log line such as "raw 16 -16 0", so the test can tell which kind
    // arrived and in what order.
    void onRawXYZReport(short x, short y, short z) override { log.add(testsupport::joined("raw", x, y, z)); }
    void onNotif1(short a, short b, short c) override { log.add(testsupport::joined("notif1", a, b, c)); }
    // The calls are qualified because both Subscriber bases declare subscribe; an unqualified call
    // would be ambiguous. Both kinds are subscribed on the same executor.
    void follow(const std::shared_ptr<devio::IFeature1A013DSensor>& sensor, devio::safe_executor executor) {
        devio::Subscriber<devio::IIFeature1A013DSensor::RawXYZReport>::subscribe(sensor, executor);
        devio::Subscriber<devio::IIFeature1A013DSensor::Notif1Report>::subscribe(sensor, executor);
    }
    testsupport::EventLog log;
};

TEST_F(Feature1A00PresenterControlTest, SensorReportsGoToTheirOwnSubscribersOnly) {
    // The feature is listed first so that feature<>() can find it through the engine, not through
    // the scripted helper.
    listFeature(0x1A01);
    auto listed = feature<devio::IFeature1A013DSensor>();
    ASSERT_NE(listed, nullptr);
    MotionRecorder recorder;
    recorder.follow(listed, executor());
    // Read as three signed 16-bit values: 0x0010 = 16, 0xFFF0 = -16, 0x0000 = 0.
    const Bytes motion{0x00, 0x10, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00};
    // Event 0 is the raw report and event 1 is notif1 (0x8000, 0x0001, 0x7FFF). Event 2 carries
    // the same motion, but the log below holds only two lines, so it reaches neither subscriber.
    notify(0x1A01, 0, motion);
    notify(0x1A01, 1, {0x80, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x00, 0x00});
    notify(0x1A01, 2, motion);
    // Delivery must finish before the log and the job names are read.
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.log.events(), (std::vector<std::string>{"raw 16 -16 0", "notif1 -32768 1 32767"}));
    // One named job is recorded per delivered report, in delivery order.
    EXPECT_EQ(naming->names(), (std::vector<std::string>{"Feature1A013DSensor::RawXYZReport::onRawXYZReport",
                                                         "Feature1A013DSensor::Notif1Report::onNotif1"}));

    // Only a direct call can hand the hook fewer than the engine's sixteen bytes.
    auto direct = sensor();
    // A fresh recorder, so that nothing the engine delivered earlier can count here.
    MotionRecorder unreached;
    unreached.follow(direct, executor());
    // Seven bytes for events 0 and 1: both handlers must drop them, so the log stays empty.
    for (int event : {0, 1}) {
        direct->onFeatureReport(event, Bytes(motion.begin(), motion.begin() + 7));
    }
    EXPECT_EQ(unreached.log.count(), 0u);
}

} // namespace feature1a00_test
