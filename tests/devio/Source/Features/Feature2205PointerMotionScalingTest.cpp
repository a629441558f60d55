// Pointer motion scaling: a 16-bit value, the configured mark before a Set.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2205PointerMotionScaling.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2205_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2205PointerMotionScaling;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature2205PointerMotionScaling>;

// Checks feature 0x2205 through operation rows. A get decodes the first two reply bytes as an
// unsigned big-endian value. A set sends the low 16 bits big-endian, and taking the configured
// mark comes first. The trace tests check the decoded values, and that a refused configured mark
// stops the set before any request. A lookup test confirms that every read reaches the device.
constexpr std::uint16_t kId = 0x2205;

class Feature2205PointerMotionScalingTest : public testsupport::FeatureFixture {};

TEST_F(Feature2205PointerMotionScalingTest, ValueTravelsAsTwoBigEndianBytes) {
    const auto get = [](Feature2205PointerMotionScaling& f, std::string& out) {
        int value = -1;
        const bool ok = f.GetPointerScalingValue(&value);
        out = joined(value);
        return ok;
    };
    const auto set = [](int value) {
        return [value](Feature2205PointerMotionScaling& f, std::string&) { return f.SetPointerScalingValue(value); };
    };
    // 0xFFFF reads as 65535, never -1. 0x12345 loses bit 16 and goes out as 0x23 0x45. A failed
    // get leaves the seeded -1.
    const std::vector<Row> rows = {
        {"get 800", get, {Bytes{0x03, 0x20, 0}}, {{0, {}}}, true, "800"},
        {"get never negative", get, {Bytes{0xFF, 0xFF, 0}}, {{0, {}}}, true, "65535"},
        {"get, engine failure", get, {std::nullopt}, {{0, {}}}, false, "-1", kEngineFailure},
        {"set 800", set(800), {Bytes{0, 0, 0}}, {{1, {0x03, 0x20}}}},
        {"set drops high bits", set(0x12345), {Bytes{0, 0, 0}}, {{1, {0x23, 0x45}}}},
        {"set, engine failure", set(1), {std::nullopt}, {{1, {0x00, 0x01}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature2205PointerMotionScaling>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Three sets ran, yet the configured mark was taken only once.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature2205PointerMotionScalingTest, TracesShowTheDecodedValuesAndAFailedMarkSendsNothing) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature2205PointerMotionScaling>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x03, 0x20, 0}));
    EXPECT_TRUE(feature->GetPointerScalingValue(nullptr));
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x01, 0x00, 0}));
    EXPECT_TRUE(feature->SetPointerScalingValue(800));
    // clear_configured makes the next set take the mark again. Because that is refused with
    // DeviceRemoved, no request is sent and the count stays at two.
    feature->clear_configured();
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    EXPECT_FALSE(feature->SetPointerScalingValue(800));
    EXPECT_EQ(scriptedDevice->requests().size(), 2u);

    const std::string text = trace.text();
    EXPECT_NE(text.find("GetPointerScalingValue ( *currentScalingValue = 800, )"), std::string::npos);
    // The set trace shows 256, decoded from the reply 0x01 0x00, not the 800 that was requested.
    EXPECT_NE(text.find("SetPointerScalingValue (currentScalingValue = 256)"), std::string::npos);
    EXPECT_NE(text.find("SetPointerScalingValue set_configured failed"), std::string::npos);
}

TEST_F(Feature2205PointerMotionScalingTest, FoundByLookupAndEveryReadReachesTheDevice) {
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2205PointerMotionScaling>(
                  kId, 0, {0x00, 0x10}, [](auto& f) { return f.GetPointerScalingValue(nullptr); }),
              2u);
}

} // namespace feature2205_test
