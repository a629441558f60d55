// Pointer axes orientation: one big-endian value, and the device's own answer to a Set.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2006PointerAxesOrientation.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature2006_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature2006PointerAxesOrientation;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature2006PointerAxesOrientation>;

// Checks the pointer axes orientation feature. Get reads an unsigned big-endian 16-bit value from
// the first two answer bytes. Set sends its value as two big-endian bytes to function 1 and writes
// the device's answer, not the value sent, to its output.
constexpr std::uint16_t kId = 0x2006;

class Feature2006PointerAxesOrientationTest : public testsupport::FeatureFixture {};

TEST_F(Feature2006PointerAxesOrientationTest, OrientationIsUnsignedBigEndianAndSetHandsBackTheAnswer) {
    const auto get = [](Feature2006PointerAxesOrientation& f, std::string& out) {
        // 7 is a marker: an engine failure must leave it untouched, as the failure rows expect.
        unsigned short orientation = 7;
        const bool ok = f.GetOrientation(&orientation);
        out = joined(orientation);
        return ok;
    };
    const auto set = [](Feature2006PointerAxesOrientation& f, std::string& out) {
        unsigned short answer = 7;
        const bool ok = f.SetOrientation(0x0102, &answer);
        out = joined(answer);
        return ok;
    };
    // 0xFF 0xFE gives 65534 rather than -2. Set 0x0102 goes out as 0x01 0x02, while the answer
    // 0x00 0x03 comes back as 3.
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0xFF, 0xFE, 0}}, {{0, {}}}, true, "65534"},
        {"get, engine failure", get, {std::nullopt}, {{0, {}}}, false, "7", kEngineFailure},
        {"set", set, {Bytes{0x00, 0x03, 0}}, {{1, {0x01, 0x02}}}, true, "3"},
        {"set, engine failure", set, {std::nullopt}, {{1, {0x01, 0x02}}}, false, "7", kEngineFailure},
    };
    auto feature = scripted<Feature2006PointerAxesOrientation>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature2006PointerAxesOrientationTest, FoundByLookupAndEveryReadReachesTheDevice) {
    // A null output still sends a request, and both reads reach the device, giving 2.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature2006PointerAxesOrientation>(
                  kId, 0, {0x00, 0x01}, [](auto& f) { return f.GetOrientation(nullptr); }),
              2u);
}

} // namespace feature2006_test
