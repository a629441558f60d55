// Feature 0x2202: sensor capabilities, resolution ranges and lists, lift-off levels, parameters and
// calibration, each reply checked for the sensor's echo, and the two notifications.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2202ExtendedAdjustableDPI.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature2202_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using Dpi = devio::IIFeature2202ExtendedAdjustableDPI;
using Feature = devio::Feature2202ExtendedAdjustableDPI;
using testsupport::ScriptedAnswer;

// Checks feature 0x2202 on a scripted device. Each operation is called with a queued reply, and
// the test checks the outcome text, the function number, the parameters sent and whether the
// request went through the cache. Readers whose reply echo of sensor or selector differs from what
// was asked must fail. Calibration corrections travel as sign and magnitude and are refused before
// sending when out of range. The lift-off list needs two requests, the levels first and then the
// capabilities. Notifications reach subscribers through an executor, both when called directly and
// through the Device.
constexpr std::uint16_t kId = 0x2202;

// Returns the feature viewed as its IFeature interface; subscribing and unsubscribing are done
// through that view.
devio::IFeature2202ExtendedAdjustableDPI& events_of(Feature& feature) {
    return feature;
}

template <typename T>
std::string joined(const std::vector<T>& values) {
    // Each value is widened to unsigned int before printing so uint8_t elements print as numbers
    // rather than characters, each preceded by a space, giving text like " 7 200".
    std::ostringstream out;
    for (const auto value : values) {
        out << " " << static_cast<unsigned int>(value);
    }
    return out.str();
}

class DpiEvents : public Dpi::Event {
public:
    // Turns each notification into one fixed line of text, so expectations compare plain strings.
    void sensorDpiParametersEvent(Dpi::DpiParameters p) override {
        std::ostringstream line;
        line << "parameters " << int{p.sensor} << " " << p.first << " " << p.second << " " << int{p.extra};
        log.add(line.str());
    }
    void calibrationCompletedEvent(Dpi::CalibrationCompletedInfo i) override {
        std::ostringstream line;
        line << "calibrated " << int{i.sensor} << " " << int{i.info} << " " << i.firstCorrection << " " << i.flag
             << " " << i.secondCorrection;
        log.add(line.str());
    }
    testsupport::EventLog log;
};

class Feature2202ExtendedAdjustableDPITest : public testsupport::FeatureFixture {};

TEST_F(Feature2202ExtendedAdjustableDPITest, EachFunctionFramesItsRequestAndDecodesItsReply) {
    struct Case {
        const char* name;
        // Calls the operation and describes its outputs; "fail" and the code when it fails.
        std::function<std::string(Feature&)> call;
        Bytes reply;
        int function;
        Bytes sent;
        devio::Cached cached;
        std::string outcome;
    };
    // The failure text is "fail " plus the integer value of errcode, so each case checks both that
    // the call failed and which code it left.
    const auto failure = [] { return "fail " + std::to_string(static_cast<int>(devio::errcode)); };
    const auto count = [&](Feature& f) {
        std::uint8_t n = 9;
        return f.GetSensorCount(n) ? "count " + std::to_string(n) : failure();
    };
    const auto caps = [&](Feature& f) {
        Dpi::SensorCapabilities c;
        if (!f.GetSensorCapabilities(1, &c)) {
            return failure();
        }
        // For the capability byte 0x0A (binary 1010), flag0 through flag3 print as 0101, bit 0
        // first.
        return "lod " + std::to_string(c.lodCount) + " " + std::to_string(c.flag0) + std::to_string(c.flag1) +
               std::to_string(c.flag2) + std::to_string(c.flag3);
    };
    const auto ranges = [&](Feature& f) {
        Dpi::SensorDpiRanges r;
        // The seeded 7 survives in the expected text, showing that ranges and lists are appended
        // to the caller's vectors.
        r.dpiRangeValues = {7};
        if (!f.GetSensorDpiRanges(0, 1, &r)) {
            return failure();
        }
        return "values" + joined(r.dpiRangeValues) + " steps" + joined(r.dpiRangeSteps);
    };
    const auto list = [&](Feature& f) {
        std::vector<std::uint16_t> l{7};
        return f.GetSensorDpiList(0, 1, l) ? "list" + joined(l) : failure();
    };
    const auto parameters = [&](Feature& f) {
        Dpi::SensorDpiParameters p;
        if (!f.GetSensorDpiParameters(2, &p)) {
            return failure();
        }
        return "parameters" + joined(std::vector<unsigned int>{p.sensor, p.value1, p.value2, p.value3, p.value4, p.extra});
    };
    const auto calibration = [&](Feature& f) {
        Dpi::DpiCalibrationInfo i;
        if (!f.GetDpiCalibrationInfo(1, &i)) {
            return failure();
        }
        return "calibration" +
               joined(std::vector<unsigned int>{i.sensor, i.info, i.value1, i.value2, i.value3, i.byte1, i.byte2, i.byte3});
    };
    const auto done = [&](bool ok) { return ok ? std::string("ok") : failure(); };
    const auto setParameters = [&](Feature& f) { return done(f.SetSensorDpiParameters({1, 0x0640, 0x0C80, 2})); };
    const auto show = [&](Feature& f) { return done(f.ShowSensorDpiStatus({1, 2, 3, 4})); };
    const auto start = [&](Feature& f) { return done(f.StartDpiCalibration({1, 2, 0x0304, 5, 6, 7, 8})); };
    // Builds one call per correction value; by is captured by value, so each case keeps its own
    // number.
    const auto correct = [&](std::int16_t by) { return [&, by](Feature& f) { return done(f.SetDpiCalibration(1, 0, by)); }; };
    const auto yes = devio::Cached::Yes;
    const auto no = devio::Cached::No;
    // Ranges decode 0x00C8 as 200, 0xE032 as the step 50 and 0x1900 as 6400, up to the 0x0000 end.
    // A four-byte reply yields the one value, and three bytes fail. The list keeps 0xE032 as the
    // plain value 57394. Parameter reads need all ten bytes. Corrections are sign and magnitude:
    // -300 is 0x1000 | 0x12C = 0x112C, -4095 is 0x1FFF and 4095 is 0x0FFF.
    const Case cases[] = {
        {"count", count, {0x03, 0x00, 0x00}, 0, {}, yes, "count 3"},
        {"capabilities", caps, {0x01, 0x03, 0x0A}, 1, {0x01}, yes, "lod 3 0101"},
        {"capabilities of another sensor", caps, {0x02, 0x03, 0x0A}, 1, {0x01}, yes, "fail 56"},
        {"ranges", ranges, {0x00, 0x01, 0x00, 0xC8, 0xE0, 0x32, 0x19, 0x00, 0x00, 0x00}, 2, {0x00, 0x01}, yes,
         "values 7 200 6400 steps 50"},
        {"ranges of four bytes", ranges, {0x00, 0x01, 0x00, 0xC8}, 2, {0x00, 0x01}, yes, "values 7 200 steps"},
        {"ranges of three bytes", ranges, {0x00, 0x01, 0x00}, 2, {0x00, 0x01}, yes, "fail 2"},
        {"ranges of another selector", ranges, {0x00, 0x02, 0x00, 0xC8}, 2, {0x00, 0x01}, yes, "fail 56"},
        {"list keeps step-like values", list, {0x00, 0x01, 0xE0, 0x32, 0x00, 0xC8, 0x00, 0x00}, 3, {0x00, 0x01}, yes,
         "list 7 57394 200"},
        {"list of three bytes", list, {0x00, 0x01, 0x00}, 3, {0x00, 0x01}, yes, "fail 2"},
        {"parameters", parameters, {0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x05}, 5, {0x02}, no,
         "parameters 2 1 2 3 4 5"},
        {"parameters of nine bytes", parameters, {0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}, 5, {0x02}, no,
         "fail 2"},
        {"set parameters", setParameters, {0x01, 0x00, 0x00}, 6, {0x01, 0x06, 0x40, 0x0C, 0x80, 0x02}, no, "ok"},
        {"set parameters, wrong echo", setParameters, {0x00, 0x00, 0x00}, 6, {0x01, 0x06, 0x40, 0x0C, 0x80, 0x02}, no,
         "fail 56"},
        {"show status", show, {0x01, 0x00, 0x00}, 7, {0x01, 0x02, 0x03, 0x04}, no, "ok"},
        {"calibration info", calibration, {0x01, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x06, 0x07, 0x08}, 8, {0x01},
         no, "calibration 1 2 3 4 5 6 7 8"},
        {"start calibration", start, {0x01, 0x00, 0x00}, 9, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, no, "ok"},
        {"negative correction", correct(-300), {0x01, 0x00, 0x00}, 10, {0x01, 0x00, 0x11, 0x2C}, no, "ok"},
        {"positive correction", correct(5), {0x01, 0x00, 0x00}, 10, {0x01, 0x00, 0x00, 0x05}, no, "ok"},
        {"largest negative correction", correct(-4095), {0x01, 0x00, 0x00}, 10, {0x01, 0x00, 0x1F, 0xFF}, no,
         "ok"},
        {"largest positive correction", correct(4095), {0x01, 0x00, 0x00}, 10, {0x01, 0x00, 0x0F, 0xFF}, no,
         "ok"},
    };
    auto feature = scripted<Feature>(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        EXPECT_EQ(c.call(*feature), c.outcome);
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.sent);
        // Capability, range and list reads go through the cache. Parameter, calibration and
        // command requests do not.
        EXPECT_EQ(scriptedDevice->requests().back().cached, c.cached);
    }
}

// Twelve bits carry the magnitude and bit 12 the sign: beyond them two corrections share their bytes.
TEST_F(Feature2202ExtendedAdjustableDPITest, CorrectionsBeyondTwelveBitsAreRefusedUnsent) {
    auto feature = scripted<Feature>(kId);
    // Magnitudes of 4096 or more do not fit the twelve magnitude bits. Each value must fail with
    // Hpp20InvalidArgument.
    for (const std::int16_t correction :
         std::initializer_list<std::int16_t>{4096, -4096, 5000, -5000, 32767, -32768}) {
        SCOPED_TRACE(correction);
        sentinel();
        EXPECT_FALSE(feature->SetDpiCalibration(1, 0, correction));
        EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp20InvalidArgument);
    }
    // None of the refused corrections produced a request.
    EXPECT_TRUE(scriptedDevice->requests().empty());
}

TEST_F(Feature2202ExtendedAdjustableDPITest, LiftOffLevelsAreCountedByTheCapabilities) {
    struct Case {
        const char* name;
        ScriptedAnswer capabilities;
        Bytes reply;
        bool ok;
        devio::ErrorCode error; // as the requests left it
        std::vector<std::uint8_t> list;
    };
    // Levels are appended after the seeded 9. A level above 3 ends the list after the valid levels
    // and returns false without setting an error. Five levels counted but three received is too
    // short and leaves the list as it was. A wrong sensor echo is invalid. When the capabilities
    // fail, the call still succeeds with no levels and NoResponse stays in errcode.
    const Case cases[] = {
        {"three levels", ScriptedAnswer::payload({0x00, 0x03, 0x00}), {0x00, 0x01, 0x02, 0x03}, true,
         devio::ErrorCode::Success, {9, 1, 2, 3}},
        {"a level above 3", ScriptedAnswer::payload({0x00, 0x03, 0x00}), {0x00, 0x01, 0x04, 0x00}, false,
         devio::ErrorCode::Success, {9, 1}},
        {"fewer levels than counted", ScriptedAnswer::payload({0x00, 0x05, 0x00}), {0x00, 0x01, 0x02, 0x03}, false,
         devio::ErrorCode::CommandResponseTooShort, {9}},
        {"another sensor answers", ScriptedAnswer::payload({0x00, 0x01, 0x00}), {0x01, 0x01, 0x00}, false,
         devio::ErrorCode::CommandResponseInvalid, {9}},
        {"no capabilities, no levels", ScriptedAnswer::failure(devio::ErrorCode::NoResponse), {0x00, 0x04, 0x04}, true,
         devio::ErrorCode::NoResponse, {9}},
    };
    auto feature = scripted<Feature>(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = scriptedDevice->requests().size();
        // Answers are consumed in request order: the level reply first, then the capabilities
        // reply.
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        scriptedDevice->answerNext(c.capabilities);
        std::vector<std::uint8_t> list{9};
        EXPECT_EQ(feature->GetSensorLodList(0, list), c.ok);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(devio::errcode, c.error);
        const auto requests = scriptedDevice->requests();
        ASSERT_EQ(requests.size(), before + 2);
        // The high nibble of command byte 3 holds the function number, 4 for the levels and 1 for
        // the capabilities.
        EXPECT_EQ(requests[before].command[3] >> 4, 4); // the levels first, then the capabilities
        EXPECT_EQ(requests[before + 1].command[3] >> 4, 1);
    }
}

TEST_F(Feature2202ExtendedAdjustableDPITest, NotificationsDecodeParametersAndSignedCorrections) {
    struct Case {
        const char* name;
        int event;
        Bytes payload;
        std::vector<std::string> events;
        std::vector<std::string> jobs;
    };
    // Event 0 needs six bytes: sensor, two big-endian values (0x0640 = 1600, 0x0C80 = 3200) and an
    // extra byte. For event 1, bytes 0x80 0x00 log zero corrections with the flag set. Bytes 0x80
    // 0x0A log a first correction of -10 with the flag clear, and the trailing 0x0005 as the
    // second correction. A five-byte payload or the unknown event 2 delivers nothing and queues no
    // job.
    const Case cases[] = {
        {"parameters", 0, {0x01, 0x06, 0x40, 0x0C, 0x80, 0x02}, {"parameters 1 1600 3200 2"},
         {"Feature2202ExtendedAdjustableDPI::Event::sensorDpiParametersEvent"}},
        {"no correction", 1, {0x02, 0x01, 0x80, 0x00, 0x00, 0x05}, {"calibrated 2 1 0 1 0"},
         {"Feature2202ExtendedAdjustableDPI::Event::calibrationCompletedEvent"}},
        {"signed corrections", 1, {0x02, 0x01, 0x80, 0x0A, 0x00, 0x05}, {"calibrated 2 1 -10 0 5"},
         {"Feature2202ExtendedAdjustableDPI::Event::calibrationCompletedEvent"}},
        {"five bytes", 0, {0x01, 0x06, 0x40, 0x0C, 0x80}, {}, {}},
        {"another event", 2, {0x01, 0x06, 0x40, 0x0C, 0x80, 0x02}, {}, {}},
    };
    auto feature = scripted<Feature>(kId);
    DpiEvents events;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh NamingExecutor for each case makes names() list only the jobs queued by this
        // report.
        naming = std::make_shared<testsupport::NamingExecutor>();
        events.log.clear();
        // Subscribing and unsubscribing around each report confines every delivery to its own
        // case.
        events_of(*feature).manual_subscribe(&events, executor());
        sentinel();
        feature->onFeatureReport(c.event, c.payload);
        events_of(*feature).manual_unsubscribe(&events);
        EXPECT_EQ(events.log.events(), c.events);
        EXPECT_EQ(naming->names(), c.jobs);
        // The notification path must leave the error record untouched.
        EXPECT_TRUE(recordUnchanged());
    }
}

TEST_F(Feature2202ExtendedAdjustableDPITest, TheDeviceFindsItAndItsNotificationsArrive) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature2202ExtendedAdjustableDPI>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    DpiEvents events;
    feature->manual_subscribe(&events, executor());
    // Through the Device path, event 0 bytes decode as sensor 0, 0x0320 = 800, 0x0640 = 1600 and
    // extra 1.
    notify(kId, 0, {0x00, 0x03, 0x20, 0x06, 0x40, 0x01});
    ASSERT_TRUE(delivered());
    feature->manual_unsubscribe(&events);
    EXPECT_EQ(events.log.events(), std::vector<std::string>{"parameters 0 800 1600 1"});
}

} // namespace feature2202_test
