// The first Fn-inversion generation: the low nibble of its state byte, a one-byte minimum.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature40A0FnInversion.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature40a0_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature40A0FnInversion;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature40A0FnInversion>;

constexpr std::uint16_t kId = 0x40A0;

class Feature40A0FnInversionTest : public testsupport::FeatureFixture {};

TEST_F(Feature40A0FnInversionTest, InversionIsTheLowNibbleEqualToOne) {
    // The output starts true, so a failure prints "1". Only the low nibble counts, and it must
    // equal 1: 0x11 is on, while 0x10 (low nibble 0) and 0x02 (low nibble 2) are off.
    const auto get = [](Feature40A0FnInversion& f, std::string& out) {
        bool inverted = true;
        const bool ok = f.GetGlobalFnInversion(inverted);
        out = joined(inverted);
        return ok;
    };
    const auto set = [](bool inverted) {
        return [inverted](Feature40A0FnInversion& f, std::string&) { return f.SetGlobalFnInversion(inverted); };
    };
    // Reads use function 0 with no parameters. Set uses function 1 with 0x01 for true and 0x00 for
    // false.
    const std::vector<Row> rows = {
        {"0x11", get, {Bytes{0x11, 0, 0}}, {{0, {}}}, true, "1"},
        {"0x02", get, {Bytes{0x02, 0, 0}}, {{0, {}}}, true, "0"},
        {"0x10", get, {Bytes{0x10, 0, 0}}, {{0, {}}}, true, "0"},
        {"get, engine failure", get, {std::nullopt}, {{0, {}}}, false, "1", kEngineFailure},
        {"set true", set(true), {Bytes{0, 0, 0}}, {{1, {0x01}}}},
        {"set false", set(false), {Bytes{0, 0, 0}}, {{1, {0x00}}}},
        {"set, engine failure", set(true), {std::nullopt}, {{1, {0x01}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature40A0FnInversion>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // No row marks the device configured, so this generation's Set goes out without the mark.
    EXPECT_EQ(scriptedDevice->configurations(), 0);
}

TEST_F(Feature40A0FnInversionTest, FoundByLookupAndEveryReadReachesTheDevice) {
    // Both reads reach the device; the inversion state is not cached.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature40A0FnInversion>(kId, 0, {0x01}, [](auto& f) {
                  bool inverted = false;
                  return f.GetGlobalFnInversion(inverted) && inverted;
              }),
              2u);
}

} // namespace feature40a0_test
