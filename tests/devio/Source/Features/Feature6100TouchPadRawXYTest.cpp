// Raw touchpad reports: the description record, the raw-report state, the gesture-handling output
// and two-point raw reports with signed 14-bit coordinates.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature6100TouchPadRawXY.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature6100_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature6100TouchPadRawXY;
using Raw = devio::IIFeature6100TouchPadRawXY;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature6100TouchPadRawXY>;

// Tests the raw touchpad feature's five requests, its configured mark and its two reports.
// GetTouchPadInfo needs 16 reply bytes on function 0, and GetRawReportState reads function 1.
// GetGesturesHandlingOutput reads function 3, needs at least five bytes and keeps only the first
// five. SetRawReportState (function 2) and SetGesturesHandlingOutput (function 4, at least five
// bytes) both set the configured mark first and send nothing if that fails. Raw reports become
// onDualXYData, and another program's function 2 reply becomes onModeChanged.
constexpr std::uint16_t kId = 0x6100;

// Flattens every field of a raw report into one string per event, and tags mode changes with their
// software id.
struct Recorder : Raw::Report {
    void onDualXYData(Raw::DualXYData d) override {
        seen.push_back(joined(d.word, d.topX1, d.topY1, d.x1, d.y1, d.byte1a, d.byte1b, d.nibble1, d.topX2, d.topY2,
                              d.x2, d.y2, d.byte2a, d.byte2b, d.nibble2, d.flag0, d.flag1, d.flag2, d.flag3,
                              d.lowNibble));
    }
    void onModeChanged(unsigned int swid) override { seen.push_back("mode " + joined(swid)); }
    std::vector<std::string> seen;
};

class Feature6100TouchPadRawXYTest : public testsupport::FeatureFixture {};

TEST_F(Feature6100TouchPadRawXYTest, OperationsDecodeAndTheSettersNeedTheConfiguredMark) {
    const auto info = [](Feature6100TouchPadRawXY& f, std::string& out) {
        Raw::touchPadInfo_s i;
        const bool ok = f.GetTouchPadInfo(&i);
        out = joined(i.item1, i.item2, i.item3, i.item4, i.item5, i.item6, i.item7, i.item8, i.item9, i.item10,
                     i.item11);
        return ok;
    };
    const auto output = [](Feature6100TouchPadRawXY& f, std::string& out) {
        // One 0xAA byte marks an unchanged vector: a 4-byte reply leaves size 1, and a 7-byte
        // reply gives size 5 with front 1 and back 5.
        Bytes held{0xAA};
        const bool ok = f.GetGesturesHandlingOutput(&held);
        out = joined(held.size(), held.front(), held.back());
        return ok;
    };
    const auto set_output = [](Bytes bytes) {
        return [bytes](Feature6100TouchPadRawXY& f, std::string&) { return f.SetGesturesHandlingOutput(bytes); };
    };
    // Bytes 0-1 and 2-3 read big-endian as 258 and 772, bytes 4 to 8 as 5 to 9, byte 12 as 12,
    // bytes 13-14 as 3342 and byte 15 as 15. The 0xFE at byte 9 yields item8 = 0, and the two 0xEE
    // bytes appear in no item.
    const Bytes description{0x01, 0x02, 0x03, 0x04, 5, 6, 7, 8, 9, 0xFE, 0xEE, 0xEE, 12, 0x0D, 0x0E, 15};
    const std::vector<Row> rows = {
        {"info", info, {description}, {{0, {}}}, true, "258 772 5 6 7 8 9 0 12 3342 15"},
        {"info, 15 bytes", info, {Bytes(15, 1)}, {{0, {}}}, false, "0 0 0 0 0 0 0 0 0 0 0",
         ErrorCode::CommandResponseTooShort},
        {"info, null", [](auto& f, std::string&) { return f.GetTouchPadInfo(nullptr); }, {description}, {{0, {}}}},
        {"state", [](auto& f, std::string& out) {
             Byte state = 0;
             const bool ok = f.GetRawReportState(&state);
             out = joined(state);
             return ok;
         },
         {Bytes{0x03, 0, 0}}, {{1, {}}}, true, "3"},
        {"output is five bytes", output, {Bytes{1, 2, 3, 4, 5, 6, 7}}, {{3, {}}}, true, "5 1 5"},
        {"output, 4 bytes", output, {Bytes{1, 2, 3, 4}}, {{3, {}}}, false, "1 170 170",
         ErrorCode::CommandResponseTooShort},
        {"set state", [](auto& f, std::string&) { return f.SetRawReportState(0x02); }, {Bytes{0, 0, 0}},
         {{2, {0x02}}}},
        {"set output, 4 bytes", set_output({1, 2, 3, 4}), {}, {}, false, "", ErrorCode::Hpp20InvalidArgument},
        {"set output, 7 bytes", set_output({1, 2, 3, 4, 5, 6, 7}), {Bytes{0, 0, 0}}, {{4, {1, 2, 3, 4, 5, 6, 7}}}},
        {"set output, engine failure", set_output({1, 2, 3, 4, 5}), {std::nullopt}, {{4, {1, 2, 3, 4, 5}}}, false,
         "", kEngineFailure},
    };
    auto feature = scripted<Feature6100TouchPadRawXY>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // The configured mark is set once across both setters and all rows.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature6100TouchPadRawXYTest, AFailedConfiguredMarkStopsBothSettersWithATrace) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature6100TouchPadRawXY>(kId);
    // With configuration refused, each setter fails with errcode DeviceRemoved, sends no request
    // and traces its own failure message.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    EXPECT_FALSE(feature->SetRawReportState(1));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(feature->SetGesturesHandlingOutput({1, 2, 3, 4, 5}));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_TRUE(scriptedDevice->requests().empty());
    const std::string text = trace.text();
    EXPECT_NE(text.find("SetRawReportStateNow set_configured failed"), std::string::npos);
    EXPECT_NE(text.find("SetGesturesHandlingOutput set_configured failed"), std::string::npos);
}

TEST_F(Feature6100TouchPadRawXYTest, RawReportsCarryTwoPointsAndOtherProgramsStateChangesAreReported) {
    auto feature = scripted<Feature6100TouchPadRawXY>(kId);
    Recorder recorder;
    devio::IFeature6100TouchPadRawXY& events = *feature;
    events.manual_subscribe(&recorder, executor());
    // Point one x = 0x2000, y = 0x1FFF; point two x = 0x3FFF with top bits 3, y = 5 with top bits 3.
    const Bytes report{0x01, 0x02, 0x20, 0x00, 0x1F, 0xFF, 0x06, 0x07, 0xA5,
                       0xFF, 0xFF, 0xC0, 0x05, 0x0D, 0x0E, 0x93};
    // Bytes 0-1 give word 258. Byte 8, 0xA5, gives nibble1 = 10 from its high nibble and flag0 to
    // flag3 from bits 0 to 3 of its low nibble 5. Byte 15, 0x93, gives nibble2 = 9 and lowNibble =
    // 3. topX and topY are the two bits above each 14-bit coordinate.
    const char* raw_job = "Feature6100TouchPadRawXY::Report::onDualXYData";
    // Event 4 carries raw data, while 15 bytes on event 0 report nothing. A function 2 reply from
    // software id 5 is reported as a mode change, but its function 1 reply is not.
    testsupport::runReportRows(
        *feature, recorder, *naming,
        {
            {"raw report", 4, std::nullopt, report,
             {"258 0 0 -8192 8191 6 7 10 3 3 -1 5 13 14 9 1 0 1 0 3"}, raw_job},
            {"15 bytes", 0, std::nullopt, Bytes(report.begin(), report.end() - 1), {}, raw_job},
            {"state set by another program", 2, 5u, {}, {"mode 5"}, "Feature6100TouchPadRawXY::Report::onModeChanged"},
            {"another program's GetRawReportState", 1, 5u, {0x01}, {}, ""},
        });
}

TEST_F(Feature6100TouchPadRawXYTest, FoundByLookupAndRawReportsArrive) {
    // Raw-report state reads are not cached, and a null pointer still sends the request.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature6100TouchPadRawXY>(
                  kId, 1, {0x01}, [](auto& f) { return f.GetRawReportState(nullptr); }),
              2u);
    Recorder recorder;
    feature<devio::IFeature6100TouchPadRawXY>()->manual_subscribe(&recorder, executor());
    // Four bytes on function 0 give word 1 and x1 = 0x3FFF = -1; every other field is expected to
    // be 0.
    notify(kId, 0, {0x00, 0x01, 0x3F, 0xFF});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"1 0 0 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"});
}

} // namespace feature6100_test
