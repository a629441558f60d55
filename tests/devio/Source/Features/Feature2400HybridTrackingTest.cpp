// Hybrid tracking: the engine switch, the reporting mode, raw data and state changes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2400HybridTracking.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2400_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2400HybridTracking;
using devio::HybridReporting::Mode;
using testsupport::joined;
using testsupport::kEngineFailure;
using testsupport::kRecordUnchanged;
using Row = testsupport::OperationRow<Feature2400HybridTracking>;

constexpr std::uint16_t kId = 0x2400;
// Trace level given to the capture in the unknown-mode test, where the two mode lines are checked.
constexpr unsigned kDebug = 3;

// A raw line keeps the payload length and its first and last bytes. A state line keeps all eight
// decoded values in order.
struct Recorder : devio::IIFeature2400HybridTracking::Report {
    void onHybridRawData(const std::vector<Byte>& payload) override {
        seen.push_back("raw " + joined(payload.size(), payload.front(), payload.back()));
    }
    void onHybridStateChange(const devio::HybridReporting::SpeedInfo& i) override {
        seen.push_back("state " + joined(i.value0, i.value1, i.value2, i.value3, i.value4, i.value5, i.value6, i.value7));
    }
    std::vector<std::string> seen;
};

class Feature2400HybridTrackingTest : public testsupport::FeatureFixture {};

TEST_F(Feature2400HybridTrackingTest, EngineAndModeDecode) {
    // The flag starts true, so "1" after a failure means untouched. A first byte of 0x01 reads as
    // on and 0x02 as off.
    const auto enabled = [](Feature2400HybridTracking& f, std::string& out) {
        bool on = true;
        const bool ok = f.IsHybridEngineEnabled(on);
        out = joined(on);
        return ok;
    };
    // The mode starts at Mode1, so an unchanged output prints 1. 0x00 and 0xFF decode, but 0x02
    // gives CommandResponseInvalid and leaves the output alone.
    const auto mode = [](Feature2400HybridTracking& f, std::string& out) {
        Mode value = devio::HybridReporting::Mode1;
        const bool ok = f.GetHybridReportingMode(value);
        out = joined(static_cast<unsigned>(value));
        return ok;
    };
    // Function 0 reads the engine switch and function 1 sets it, sending 0x01 for true. Function 2
    // reads the mode and function 3 sets it with the mode's byte: 0xFF for ModeFF and 0x00 for
    // Mode0. The failing Set row expects empty text because its call writes nothing.
    const std::vector<Row> rows = {
        {"enabled 01", enabled, {Bytes{0x01, 0, 0}}, {{0, {}}}, true, "1"},
        {"enabled 02", enabled, {Bytes{0x02, 0, 0}}, {{0, {}}}, true, "0"},
        {"enabled, engine failure", enabled, {std::nullopt}, {{0, {}}}, false, "1", kEngineFailure},
        {"enable", [](auto& f, std::string&) { return f.EnableHybridEngine(true); }, {Bytes{0, 0, 0}}, {{1, {0x01}}}},
        {"mode FF", mode, {Bytes{0xFF, 0, 0}}, {{2, {}}}, true, "255"},
        {"mode 00", mode, {Bytes{0x00, 0, 0}}, {{2, {}}}, true, "0"},
        {"mode 02 unknown", mode, {Bytes{0x02, 0, 0}}, {{2, {}}}, false, "1",
         ErrorCode::CommandResponseInvalid},
        {"set mode 255",
         [](auto& f, std::string&) { return f.SetHybridReportingMode(devio::HybridReporting::ModeFF); },
         {Bytes{0, 0, 0}}, {{3, {0xFF}}}},
        {"set mode, engine failure",
         [](auto& f, std::string&) { return f.SetHybridReportingMode(devio::HybridReporting::Mode0); },
         {std::nullopt}, {{3, {0x00}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature2400HybridTracking>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature2400HybridTrackingTest, AnUnknownModeWritesTheValueThenItsLine) {
    testsupport::DevioTraceCapture trace(kDebug);
    auto feature = scripted<Feature2400HybridTracking>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x02, 0, 0}));
    Mode value = devio::HybridReporting::Mode0;
    EXPECT_FALSE(feature->GetHybridReportingMode(value));
    const std::string text = trace.text();
    const auto returned = text.find("GetHybridReportingMode returned 2");
    ASSERT_NE(returned, std::string::npos);
    // The second search starts where "returned 2" was found, so the value line must come before
    // the UnknownMode line.
    EXPECT_NE(text.find("GetHybridReportingMode UnknownMode", returned), std::string::npos);
}

TEST_F(Feature2400HybridTrackingTest, RawDataAndStateChangesNeedSixteenBytes) {
    auto feature = scripted<Feature2400HybridTracking>(kId);
    Recorder recorder;
    devio::IFeature2400HybridTracking& events = *feature;
    events.manual_subscribe(&recorder, executor());
    Bytes raw(16, 0x01);
    raw.back() = 0x99;
    // Byte 0 is value0, 128. The next pairs are read most significant byte first: FF 38 is -200,
    // 00 02 is 2, 80 00 is -32768, 7F FF is 32767, FF FE is 65534 and 00 03 is 3. Byte 13 (0xAA)
    // is skipped, and FF FF in bytes 14 and 15 is 65535.
    const Bytes state{0x80, 0xFF, 0x38, 0x00, 0x02, 0x80, 0x00, 0x7F, 0xFF,
                      0xFF, 0xFE, 0x00, 0x03, 0xAA, 0xFF, 0xFF};
    // Event 15 carries raw data and event 1 carries a state change, and both need sixteen bytes.
    // Event 2 and a fifteen-byte raw payload deliver nothing, so their job names are empty.
    testsupport::runReportRows(
        *feature, recorder, *naming,
        {
            {"raw", 15, std::nullopt, raw, {"raw 16 1 153"}, "Feature2400HybridTracking::Report::onHybridRawData"},
            {"state", 1, std::nullopt, state, {"state 128 -200 2 -32768 32767 65534 3 65535"},
             "Feature2400HybridTracking::Report::onHybridStateChange"},
            {"event 2", 2, std::nullopt, raw, {}, ""},
            {"15 bytes", 15, std::nullopt, Bytes(15, 1), {}, ""},
        });
}

TEST_F(Feature2400HybridTrackingTest, FoundByLookupAndNotificationsArrive) {
    // Two reads give two requests, so the engine switch is not cached.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2400HybridTracking>(kId, 0, {0x01}, [](auto& f) {
                  bool on = false;
                  return f.IsHybridEngineEnabled(on) && on;
              }),
              2u);
    Recorder recorder;
    feature<devio::IFeature2400HybridTracking>()->manual_subscribe(&recorder, executor());
    // A one-byte notification on event 15 reaches the subscriber as sixteen bytes, with 0x05 first
    // and 0 last.
    notify(kId, 15, {0x05});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"raw 16 5 0"});
}

} // namespace feature2400_test
