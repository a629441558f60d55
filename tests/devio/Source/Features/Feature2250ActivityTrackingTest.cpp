// Activity tracking: the analysis mode and counters, and what other programs do with them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2250ActivityTracking.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2250_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2250ActivityTracking;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature2250ActivityTracking>;

constexpr std::uint16_t kId = 0x2250;

// Four 32-bit counters, most significant byte first: 00 00 01 00 is 256, FF FF FF FF is the
// largest value, 00 00 00 00 is 0 and 7F FF FF FF is 2147483647. The int getter shows the second
// counter as -1, while traces and events show it as 4294967295.
const Bytes kCounters{0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF};

// Each callback becomes one text line in seen, with the software id first, so a report row can
// compare the exact sequence of deliveries.
struct Recorder : devio::IIFeature2250ActivityTracking::Event {
    void onModeChanged(unsigned int swid, bool on) override { seen.push_back("mode " + joined(swid, on)); }
    void onDataFetched(unsigned int swid, std::uint32_t posX, std::uint32_t negX, std::uint32_t posY,
                       std::uint32_t negY) override {
        seen.push_back("data " + joined(swid, posX, negX, posY, negY));
    }
    std::vector<std::string> seen;
};

class Feature2250ActivityTrackingTest : public testsupport::FeatureFixture {};

TEST_F(Feature2250ActivityTrackingTest, ModeAndCountersDecode) {
    // Both outputs start true, so a failed read shows "1 1", meaning neither was written. A reply
    // of 00 03 gives off with the flag set, 00 02 gives off with it cleared, and a lone byte is
    // CommandResponseTooShort.
    const auto mode = [](Feature2250ActivityTracking& f, std::string& out) {
        bool on = true;
        bool flag = true;
        const bool ok = f.getAnalysisMode(on, &flag);
        out = joined(on, flag);
        return ok;
    };
    // The outputs start at 7, so a failure leaves "7 7 7 7". All sixteen counter bytes must
    // arrive, and fifteen are CommandResponseTooShort.
    const auto data = [](Feature2250ActivityTracking& f, std::string& out) {
        int v[4] = {7, 7, 7, 7};
        const bool ok = f.getAnalysisData(v[0], v[1], v[2], v[3]);
        out = joined(v[0], v[1], v[2], v[3]);
        return ok;
    };
    // Each row gives the call, the scripted answer (std::nullopt makes the engine fail with
    // kEngineFailure), the expected function and parameters, then the expected result, text and
    // error. Mode reads use function 0, data uses function 2, and Set uses function 1 with 0x01
    // for true.
    const std::vector<Row> rows = {
        {"mode 0x01 alone", mode, {Bytes{0x01}}, {{0, {}}}, false, "1 1", ErrorCode::CommandResponseTooShort},
        {"mode 00 03", mode, {Bytes{0x00, 0x03, 0x00}}, {{0, {}}}, true, "0 1"},
        {"mode 00 02", mode, {Bytes{0x00, 0x02, 0x00}}, {{0, {}}}, true, "0 0"},
        {"mode, engine failure", mode, {std::nullopt}, {{0, {}}}, false, "1 1", kEngineFailure},
        {"data", data, {kCounters}, {{2, {}}}, true, "256 -1 0 2147483647"},
        {"data, 15 bytes", data, {Bytes(15, 1)}, {{2, {}}}, false, "7 7 7 7", ErrorCode::CommandResponseTooShort},
        {"set", [](auto& f, std::string&) { return f.setAnalysisMode(true); }, {Bytes{0, 0, 0}}, {{1, {0x01}}}},
    };
    auto feature = scripted<Feature2250ActivityTracking>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // All rows together give one configuration: the Set row marks the device configured, and the
    // reads leave the count alone.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature2250ActivityTrackingTest, TracesOfTheOperationsAndAFailedMarkSendsNothing) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature2250ActivityTracking>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload(kCounters));
    int v[4] = {};
    ASSERT_TRUE(feature->getAnalysisData(v[0], v[1], v[2], v[3]));
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::failure(kEngineFailure));
    bool on = false;
    // A null flag pointer is accepted here; the read fails only because of the scripted engine
    // failure.
    EXPECT_FALSE(feature->getAnalysisMode(on, nullptr));
    // With the configured mark refused, setAnalysisMode returns false before sending, so only the
    // data and mode requests reach the device.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    EXPECT_FALSE(feature->setAnalysisMode(true));
    EXPECT_EQ(scriptedDevice->requests().size(), 2u);

    const std::string text = trace.text();
    // The trace prints the counters unsigned, so the all-ones counter appears as 4294967295 rather
    // than the -1 the int getter hands back.
    EXPECT_NE(text.find("getAnalysisData (posX=256, negX=4294967295, posY=0, negY=2147483647)"), std::string::npos);
    EXPECT_NE(text.find("getAnalysisMode sendFeatureCommand failed"), std::string::npos);
    EXPECT_NE(text.find("setAnalysisMode set_configured failed"), std::string::npos);
}

TEST_F(Feature2250ActivityTrackingTest, OtherProgramsModeChangesAndDataReadsAreReported) {
    auto feature = scripted<Feature2250ActivityTracking>(kId);
    Recorder recorder;
    devio::IFeature2250ActivityTracking& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* mode_job = "Feature2250ActivityTracking:::Event::onModeChanged";
    const char* data_job = "Feature2250ActivityTracking:::Event::onDataFetched";
    // Report rows give the function, the other program's software id, the payload, the expected
    // Recorder lines and the job name. A function 1 reply is a mode change read from its first
    // byte, and an empty payload counts as off. A function 2 reply needs all sixteen counter
    // bytes. A function 0 reply reports nothing.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"mode on", 1, 4u, {0x01}, {"mode 4 1"}, mode_job},
                                   {"empty mode is off", 1, 4u, {}, {"mode 4 0"}, mode_job},
                                   {"data", 2, 6u, kCounters, {"data 6 256 4294967295 0 2147483647"}, data_job},
                                   {"data, 15 bytes", 2, 6u, Bytes(15, 1), {}, data_job,
                                    ErrorCode::CommandResponseTooShort},
                                   {"function 0", 0, 6u, {0x01}, {}, mode_job},
                               });
}

TEST_F(Feature2250ActivityTrackingTest, EveryUnexpectedReplyIsTraced) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature2250ActivityTracking>(kId);
    // The function is traced in decimal and the software id in hex, so 0xB shows as 0xb.
    feature->onUnexpectedResponse(0, 0xB, {0x01});
    EXPECT_NE(trace.text().find("func=0, swid=0xb"), std::string::npos);
}

TEST_F(Feature2250ActivityTrackingTest, FoundByLookupAndOtherProgramsRepliesArrive) {
    // Both mode reads reach the device, so the mode is not cached between calls.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2250ActivityTracking>(kId, 0, {0x01, 0x01}, [](auto& f) {
                  bool on = false;
                  return f.getAnalysisMode(on, nullptr) && on;
              }),
              2u);
    Recorder recorder;
    feature<devio::IFeature2250ActivityTracking>()->manual_subscribe(&recorder, executor());
    // A function 2 reply sent to software id 4 reaches the subscriber as a data event with the
    // counters unsigned.
    otherProgramReply(kId, 2, kCounters, 4);
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"data 4 256 4294967295 0 2147483647"});
}

} // namespace feature2250_test
