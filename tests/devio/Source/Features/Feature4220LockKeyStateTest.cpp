// The lock-key feature: one state byte, read or notified.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4220LockKeyState.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4220_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4220LockKeyState;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4220LockKeyState>;

constexpr std::uint16_t kId = 0x4220;

struct Recorder : devio::IIFeature4220LockKeyState::Report {
    // The states are recorded as short, so an unsigned read shows as 133 or 255 and not as a
    // negative number.
    void onLockKeyChange(short states) override { seen.push_back(joined(states)); }
    std::vector<std::string> seen;
};

class Feature4220LockKeyStateTest : public testsupport::FeatureFixture {};

TEST_F(Feature4220LockKeyStateTest, StatesAreUnsignedAndTracedAlsoForANullPointer) {
    const auto get = [](Feature4220LockKeyState& f, std::string& out) {
        // The states start at -1, so a failure leaves "-1". 0x85 gives 133, which shows the byte
        // is not sign-extended.
        short states = -1;
        const bool ok = f.GetLockState(&states);
        out = joined(states);
        return ok;
    };
    const std::vector<Row> rows = {
        {"0x85", get, {Bytes{0x85, 0, 0}}, {{0, {}}}, true, "133"},
        {"engine failure", get, {std::nullopt}, {{0, {}}}, false, "-1", kEngineFailure},
    };
    auto feature = scripted<Feature4220LockKeyState>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);

    // The capture starts after the rows, so it sees only the null-pointer call. That call still
    // succeeds and traces the value it read.
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x85, 0, 0}));
    EXPECT_TRUE(feature->GetLockState(nullptr));
    EXPECT_NE(trace.text().find("GetLockState (*lockStates = 133)"), std::string::npos);
}

TEST_F(Feature4220LockKeyStateTest, EveryNotificationIsAChangeAndNoneIsSuppressed) {
    auto feature = scripted<Feature4220LockKeyState>(kId);
    Recorder recorder;
    devio::IFeature4220LockKeyState& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature4220LockKeyState::Report::onLockKeyChange";
    // The event number is ignored, bytes after the first are ignored, and a repeated value is
    // reported again. An empty payload is CommandResponseTooShort.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"event 0", 0, std::nullopt, {0x02}, {"2"}, job},
                                   {"event 3, the same byte again", 3, std::nullopt, {0x02, 0x09}, {"2"}, job},
                                   {"unsigned", 0, std::nullopt, {0xFF}, {"255"}, job},
                                   {"empty", 0, std::nullopt, {}, {}, job, ErrorCode::CommandResponseTooShort},
                               });
}

TEST_F(Feature4220LockKeyStateTest, FoundByLookupAndNotificationsArrive) {
    // Both reads reach the device, even with a null pointer.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4220LockKeyState>(
                  kId, 0, {0x01}, [](auto& f) { return f.GetLockState(nullptr); }),
              2u);
    Recorder recorder;
    feature<devio::IFeature4220LockKeyState>()->manual_subscribe(&recorder, executor());
    // A notification on event 1 carrying 0x04 arrives as states 4.
    notify(kId, 1, {0x04});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"4"});
}

} // namespace feature4220_test
