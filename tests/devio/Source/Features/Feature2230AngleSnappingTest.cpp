// Angle snapping: on only for the byte 1.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2230AngleSnapping.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2230_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using devio::Feature2230AngleSnapping;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature2230AngleSnapping>;

// Checks feature 0x2230, where only a reply byte of 0x01 means snapping is on. Setting true sends
// 0x01 without taking the configured mark. A failed read leaves the caller's flag unchanged and is
// traced. A lookup test confirms that every read reaches the device.
constexpr std::uint16_t kId = 0x2230;
constexpr unsigned kDebug = 3;

class Feature2230AngleSnappingTest : public testsupport::FeatureFixture {};

TEST_F(Feature2230AngleSnappingTest, SnappingIsOnOnlyForOne) {
    const auto get = [](Feature2230AngleSnapping& f, std::string& out) {
        bool on = true;
        const bool ok = f.GetAngleSnapping(on);
        out = joined(on);
        return ok;
    };
    // 0x02 and 0xFF both read as off, so only exactly 1 turns snapping on. An engine failure keeps
    // the seeded true.
    const std::vector<Row> rows = {
        {"01", get, {Bytes{0x01, 0, 0}}, {{0, {}}}, true, "1"},
        {"02", get, {Bytes{0x02, 0, 0}}, {{0, {}}}, true, "0"},
        {"FF", get, {Bytes{0xFF, 0, 0}}, {{0, {}}}, true, "0"},
        {"engine failure", get, {std::nullopt}, {{0, {}}}, false, "1", kEngineFailure},
        {"set", [](auto& f, std::string&) { return f.SetAngleSnapping(true); }, {Bytes{0, 0, 0}}, {{1, {0x01}}}},
    };
    auto feature = scripted<Feature2230AngleSnapping>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // No configured mark was taken, unlike the pointer-scaling set.
    EXPECT_EQ(scriptedDevice->configurations(), 0);
}

TEST_F(Feature2230AngleSnappingTest, AFailedReadIsTraced) {
    testsupport::DevioTraceCapture trace(kDebug);
    auto feature = scripted<Feature2230AngleSnapping>(kId);
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::failure(kEngineFailure));
    bool on = false;
    EXPECT_FALSE(feature->GetAngleSnapping(on));
    EXPECT_NE(trace.text().find("GetAngleSnapping failed"), std::string::npos);
}

TEST_F(Feature2230AngleSnappingTest, FoundByLookupAndEveryReadReachesTheDevice) {
    // The reply 0x01 must read as on for both reads, and two requests show the read is never
    // cached.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2230AngleSnapping>(kId, 0, {0x01}, [](auto& f) {
                  bool on = false;
                  return f.GetAngleSnapping(on) && on;
              }),
              2u);
}

} // namespace feature2230_test
