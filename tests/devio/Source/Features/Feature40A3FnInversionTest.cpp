// The third Fn-inversion generation: the caller's byte goes out and comes back, four-byte minimum,
// and the device's own notifications.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature40A3FnInversion.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature40a3_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature40A3FnInversion;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature40A3FnInversion>;

constexpr std::uint16_t kId = 0x40A3;

struct Recorder : devio::IIFeature40A3FnInversion::Report {
    // Each FLock change is recorded as its four values in order, state first.
    void onFLockChange(short state, bool inverted, bool second, int extra) override {
        seen.push_back(joined(state, inverted, second, extra));
    }
    std::vector<std::string> seen;
};

class Feature40A3FnInversionTest : public testsupport::FeatureFixture {};

TEST_F(Feature40A3FnInversionTest, GetHandsBackByteZeroInTheCallersByte) {
    // The state starts at 0x42 and goes out as the request's parameter; on success it holds byte 0
    // of the reply. For 09 01 00 FE, state is 9, inverted comes from byte 1, second from byte 2
    // and extra is 254 from byte 3, read unsigned. Three bytes are too short and leave "66 0 0
    // -1", 66 being 0x42.
    const auto get = [](Feature40A3FnInversion& f, std::string& out) {
        Byte state = 0x42;
        bool inverted = false;
        bool second = false;
        int extra = -1;
        const bool ok = f.GetGlobalFnInversion(state, inverted, second, &extra);
        out = joined(state, inverted, second, extra);
        return ok;
    };
    const auto set = [](Feature40A3FnInversion& f, std::string&) { return f.SetGlobalFnInversion(0x07, true); };
    // Get is function 0 with the caller's state byte as its one parameter. Set is function 1 with
    // the state, then 0x01 for true, and its reply needs four bytes too.
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0x09, 0x01, 0x00, 0xFE}}, {{0, {0x42}}}, true, "9 1 0 254"},
        {"get, 3 bytes", get, {Bytes{0x09, 0x01, 0x01}}, {{0, {0x42}}}, false, "66 0 0 -1",
         ErrorCode::CommandResponseTooShort},
        {"get, null int",
         [](Feature40A3FnInversion& f, std::string& out) {
             Byte state = 0;
             bool inverted = false;
             bool second = false;
             // A null extra pointer is accepted, and state 0 goes out as the parameter.
             const bool ok = f.GetGlobalFnInversion(state, inverted, second, nullptr);
             out = joined(state, inverted, second);
             return ok;
         },
         {Bytes{0x03, 0x00, 0x01, 0x05}}, {{0, {0x00}}}, true, "3 0 1"},
        {"set", set, {Bytes{0, 0, 0, 0}}, {{1, {0x07, 0x01}}}},
        {"set, 3 bytes", set, {Bytes{0, 0, 0}}, {{1, {0x07, 0x01}}}, false, "", ErrorCode::CommandResponseTooShort},
        {"set, engine failure", set, {std::nullopt}, {{1, {0x07, 0x01}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature40A3FnInversion>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Neither Get nor Set marks the device configured in this generation.
    EXPECT_EQ(scriptedDevice->configurations(), 0);
}

TEST_F(Feature40A3FnInversionTest, SetTracesAShortReply) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature40A3FnInversion>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0, 0, 0}));
    EXPECT_FALSE(feature->SetGlobalFnInversion(1, false));
    // A three-byte reply to Set is traced as a sendFeatureCommand failure that names
    // CommandResponseTooShort.
    EXPECT_NE(trace.text().find("sendFeatureCommand failed, CommandResponseTooShort"), std::string::npos);
}

TEST_F(Feature40A3FnInversionTest, EveryNotificationIsAnFLockChangeOfFourBytes) {
    auto feature = scripted<Feature40A3FnInversion>(kId);
    Recorder recorder;
    devio::IFeature40A3FnInversion& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature40A3FnInversion::Report::onFLockChange";
    // The event number is not checked: events 0 and 5 both become FLock changes. Bytes map as in
    // Get: 0xF0 is 240, 0x80 is 128, and 0x02 in byte 2 sets second. Three bytes are
    // CommandResponseTooShort.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"event 0", 0, std::nullopt, {0xF0, 0x01, 0x00, 0x80}, {"240 1 0 128"}, job},
                                   {"event 5 alike", 5, std::nullopt, {0x01, 0x00, 0x02, 0x00}, {"1 0 1 0"}, job},
                                   {"three bytes", 0, std::nullopt, {1, 1, 1}, {}, job,
                                    ErrorCode::CommandResponseTooShort},
                               });
}

TEST_F(Feature40A3FnInversionTest, FoundByLookupAndNotificationsArrive) {
    EXPECT_EQ(requestsForTwoReads<devio::IFeature40A3FnInversion>(kId, 0, {0x01, 0x01, 0x00, 0x00}, [](auto& f) {
                  Byte state = 0;
                  bool inverted = false;
                  bool second = false;
                  return f.GetGlobalFnInversion(state, inverted, second, nullptr) && inverted;
              }),
              2u);
    Recorder recorder;
    feature<devio::IFeature40A3FnInversion>()->manual_subscribe(&recorder, executor());
    // A one-byte notification reaches the subscriber with the other three values at 0.
    notify(kId, 0, {0x02});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"2 0 0 0"});
}

} // namespace feature40a3_test
