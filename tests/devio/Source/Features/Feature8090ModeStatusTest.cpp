// Feature 0x8090: the status reads fill only their two bytes, the write sends all four, and status
// reports carry bytes 0 to 3.

#include "devio/Source/Features/Feature8090ModeStatus.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8090_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8090ModeStatus;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr int kId = 0x8090;

// Keeps each status report as one four-byte vector, so the test can compare the whole sequence of
// deliveries in one assertion.
class Recorder : public devio::IIFeature8090ModeStatus::Report {
public:
    void onStatusReport(Byte byte0, Byte byte1, Byte byte2, Byte byte3) override {
        reports.add({byte0, byte1, byte2, byte3});
    }
    testsupport::Recorded<Bytes> reports;
};

// Flattens a ModeStatus into a vector in field order, so EXPECT_EQ can compare all four bytes at
// once and print them on failure.
Bytes bytesOf(const devio::ModeStatus& s) {
    return {s.byte0, s.byte1, s.byte2, s.byte3};
}

class Feature8090ModeStatusTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Feature8090ModeStatus> status = scripted<Feature8090ModeStatus>(kId);
};

TEST_F(Feature8090ModeStatusTest, ReadsFillTheirTwoBytesOnlyAndKeepThemOnAShortAnswer) {
    // Each byte starts at a distinct marker so that any byte the read leaves alone stays visible.
    // After the three-byte answer only bytes 0 and 1 change, which gives 01 02 CC DD.
    devio::ModeStatus mode{0xAA, 0xBB, 0xCC, 0xDD};
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02, 0x03}));
    ASSERT_TRUE(status->GetModeStatus(mode));
    EXPECT_EQ(bytesOf(mode), (Bytes{0x01, 0x02, 0xCC, 0xDD}));
    // The mode read is expected as function 0. The config read below goes out as function 2 and
    // the write as function 1.
    EXPECT_EQ(lastScriptedFunction(), 0);

    // Only the first two bytes of the three-byte answer are expected to land: 05 and 06.
    devio::DevCapability capability{0x11, 0x22};
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x05, 0x06, 0x07}));
    ASSERT_TRUE(status->GetDevConfig(capability));
    EXPECT_EQ(capability.byte0, 0x05);
    EXPECT_EQ(capability.byte1, 0x06);
    EXPECT_EQ(lastScriptedFunction(), 2);

    // An empty answer must fail with CommandResponseTooShort and leave the 01 02 CC DD from the
    // earlier read untouched.
    scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    EXPECT_FALSE(status->GetModeStatus(mode));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(bytesOf(mode), (Bytes{0x01, 0x02, 0xCC, 0xDD}));
}

TEST_F(Feature8090ModeStatusTest, WriteSendsTheFourBytesInOrder) {
    devio::ModeStatus mode{0x01, 0x00, 0x01, 0x00};
    scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
    EXPECT_TRUE(status->SetModeStatus(mode));
    EXPECT_EQ(lastScriptedFunction(), 1);
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x01, 0x00, 0x01, 0x00}));
    // The write is expected to be sent uncached.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);

    // Each of the three operations must return false once the device is gone. Default-constructed
    // arguments are enough because only the boolean result is checked.
    expectEachFailsOnceTheDeviceIsGone<Feature8090ModeStatus>(
        status, {{"GetModeStatus", [](Feature8090ModeStatus& f) { devio::ModeStatus m; return f.GetModeStatus(m); }},
                 {"SetModeStatus", [](Feature8090ModeStatus& f) { devio::ModeStatus m; return f.SetModeStatus(m); }},
                 {"GetDevConfig", [](Feature8090ModeStatus& f) { devio::DevCapability c; return f.GetDevConfig(c); }}});
}

TEST_F(Feature8090ModeStatusTest, StatusReportsCarryFourBytesAndReadZeroPastAShortPayload) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8090ModeStatus>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // Event 0 carries the status bytes. Event 1 adds no report: the recorder ends up holding only
    // this one and the two-byte direct payload.
    notify(kId, 0, {0x05, 0x06, 0x07, 0x08});
    notify(kId, 1, {0x01, 0x02, 0x03, 0x04});
    // The notified reports must have arrived before the direct calls below are made.
    ASSERT_TRUE(delivered());
    auto direct = std::dynamic_pointer_cast<Feature8090ModeStatus>(feature);
    // Two bytes are zero-filled to 05 06 00 00. The one-byte payload on the next line produces no
    // report at all.
    direct->onFeatureReport(0, {0x05, 0x06});
    direct->onFeatureReport(0, {0x05});
    EXPECT_EQ(recorder.reports.all(), (std::vector<Bytes>{{0x05, 0x06, 0x07, 0x08}, {0x05, 0x06, 0x00, 0x00}}));
    // The fixture is expected to name both deliveries after the Report handler.
    EXPECT_EQ(naming->names(), std::vector<std::string>(2, "Feature8090ModeStatus::Report::onStatusReport"));
}

} // namespace feature8090_test
