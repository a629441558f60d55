// Surface tuning: the nine-byte calibration record, the calibration commands and their events.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2240SurfaceTuning.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2240_test {

using devio::Byte;
using devio::CalibrationData;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2240SurfaceTuning;
using testsupport::joined;
using testsupport::kEngineFailure;
using testsupport::kRecordUnchanged;
using Row = testsupport::OperationRow<Feature2240SurfaceTuning>;

// Checks feature 0x2240. The calibration record is filled only from a reply of at least nine
// bytes, a set sends back the first three bytes followed by 0x01, and functions 2 to 6 each send
// an empty command. Calibration-end reports are delivered only from three-byte payloads of events
// 0 and 1. Operation and report rows drive the scripted device, and a lookup test covers the
// Device path.
constexpr std::uint16_t kId = 0x2240;

// Prints all nine record bytes in order, so a row compares the whole record as one string.
std::string text(const CalibrationData& d) {
    return joined(d.byte0, d.byte1, d.byte2, d.byte3, d.byte4, d.byte5, d.byte6, d.byte7, d.byte8);
}

// Keeps one text line for each calibration-end report, in arrival order.
struct Recorder : devio::IIFeature2240SurfaceTuning::Report {
    void onShutterCalibrationDone(bool succeeded, Byte value) override {
        seen.push_back("shutter " + joined(succeeded, value));
    }
    void onSqualCalibrationDone(bool succeeded, Byte first, Byte second) override {
        seen.push_back("squal " + joined(succeeded, first, second));
    }
    std::vector<std::string> seen;
};

class Feature2240SurfaceTuningTest : public testsupport::FeatureFixture {};

TEST_F(Feature2240SurfaceTuningTest, RecordIsFilledOnlyFromNineBytesAndThreeGoBack) {
    // All nines make an untouched record recognisable after a failed read.
    const CalibrationData held{9, 9, 9, 9, 9, 9, 9, 9, 9};
    const auto get = [held](Feature2240SurfaceTuning& f, std::string& out) {
        CalibrationData data = held;
        const bool ok = f.GetCalibrationData(&data);
        out = text(data);
        return ok;
    };
    const auto command = [](bool (Feature2240SurfaceTuning::*operation)()) {
        return [operation](Feature2240SurfaceTuning& f, std::string&) { return (f.*operation)(); };
    };
    // Only the first nine bytes, 0 to 8, may reach the record; the 0xEE filler beyond them must be
    // ignored.
    Bytes sixteen(16, 0xEE);
    for (Byte i = 0; i < 9; ++i) {
        sixteen[i] = i;
    }
    // Null records fail before any request is made and leave the error record alone. The set uses
    // only byte0–byte2 (0x12 0x34 0x56) and appends 0x01, ignoring the sevens. The five commands
    // map to functions 2 through 6 with no parameters.
    const std::vector<Row> rows = {
        {"16 bytes", get, {sixteen}, {{0, {}}}, true, "0 1 2 3 4 5 6 7 8"},
        // Short of the record's nine bytes: too short, the record untouched.
        {"8 bytes", get, {Bytes(8, 1)}, {{0, {}}}, false, text(held), ErrorCode::CommandResponseTooShort},
        {"3 bytes", get, {Bytes(3, 1)}, {{0, {}}}, false, text(held), ErrorCode::CommandResponseTooShort},
        {"engine failure", get, {std::nullopt}, {{0, {}}}, false, text(held), kEngineFailure},
        {"null record", [](auto& f, std::string&) { return f.GetCalibrationData(nullptr); }, {}, {}, false, "",
         kRecordUnchanged},
        {"set sends three bytes and 01",
         [](Feature2240SurfaceTuning& f, std::string&) {
             CalibrationData data{0x12, 0x34, 0x56, 7, 7, 7, 7, 7, 7};
             return f.SetCalibrationData(&data);
         },
         {Bytes{0, 0, 0}}, {{1, {0x12, 0x34, 0x56, 0x01}}}},
        {"set, null record", [](auto& f, std::string&) { return f.SetCalibrationData(nullptr); }, {}, {}, false, "",
         kRecordUnchanged},
        {"initialize", command(&Feature2240SurfaceTuning::InitializeCalibration), {Bytes{0, 0, 0}}, {{2, {}}}},
        {"shutter", command(&Feature2240SurfaceTuning::CalibrateShutter), {Bytes{0, 0, 0}}, {{3, {}}}},
        {"squal", command(&Feature2240SurfaceTuning::CalibrateSqual), {Bytes{0, 0, 0}}, {{4, {}}}},
        {"stop", command(&Feature2240SurfaceTuning::StopCalibration), {Bytes{0, 0, 0}}, {{5, {}}}},
        {"exit", command(&Feature2240SurfaceTuning::ExitCalibrationMode), {Bytes{0, 0, 0}}, {{6, {}}}},
        {"exit, engine failure", command(&Feature2240SurfaceTuning::ExitCalibrationMode), {std::nullopt}, {{6, {}}},
         false, "", kEngineFailure},
    };
    auto feature = scripted<Feature2240SurfaceTuning>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature2240SurfaceTuningTest, AOneByteReplyIsTooShort) {
    auto feature = scripted<Feature2240SurfaceTuning>(kId);
    // Shorter than any framed reply can be: the whole report is only the header and one byte.
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x01}));
    CalibrationData data;
    EXPECT_FALSE(feature->GetCalibrationData(&data));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
}

TEST_F(Feature2240SurfaceTuningTest, CalibrationEndsAreReportedFromThreeBytes) {
    auto feature = scripted<Feature2240SurfaceTuning>(kId);
    Recorder recorder;
    devio::IFeature2240SurfaceTuning& events = *feature;
    events.manual_subscribe(&recorder, executor());
    // A first byte of 0x00 means success: shutter {0x00, 0x07, 0x09} logs "1 7", while squal with
    // 0x01 logs failure and both values. Event 2 and a two-byte payload deliver nothing and name
    // no job.
    testsupport::runReportRows(
        *feature, recorder, *naming,
        {
            {"shutter", 0, std::nullopt, {0x00, 0x07, 0x09}, {"shutter 1 7"},
             "Feature2240SurfaceTuning::Report::onShutterCalibrationDone"},
            {"squal", 1, std::nullopt, {0x01, 0x07, 0x09}, {"squal 0 7 9"},
             "Feature2240SurfaceTuning::Report::onSqualCalibrationDone"},
            {"event 2", 2, std::nullopt, {0x00, 0x07, 0x09}, {}, ""},
            {"two bytes", 0, std::nullopt, {0x00, 0x07}, {}, ""},
        });
}

TEST_F(Feature2240SurfaceTuningTest, FoundByLookupAndNotificationsArrive) {
    // Nine bytes of 1 fill the record; byte8 equal to 1 proves the ninth byte arrived.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2240SurfaceTuning>(kId, 0, Bytes(9, 1), [](auto& f) {
                  CalibrationData data;
                  return f.GetCalibrationData(&data) && data.byte8 == 1;
              }),
              2u);
    Recorder recorder;
    feature<devio::IFeature2240SurfaceTuning>()->manual_subscribe(&recorder, executor());
    // Event 1 with status 0x00 reaches the subscriber as a successful squal end with values 2 and
    // 3.
    notify(kId, 1, {0x00, 0x02, 0x03});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"squal 1 2 3"});
}

} // namespace feature2240_test
