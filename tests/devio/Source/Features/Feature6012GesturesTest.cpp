// Touchpad firmware items, four to a byte, the first item at bit 3.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature6012Gestures.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature6012_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature6012Gestures;
using Items = devio::IIFeature6012Gestures::Gestures6012;
using testsupport::joined;
using Row = testsupport::OperationRow<Feature6012Gestures>;

// Tests the gestures feature that packs four boolean items into the low nibble of each byte, with
// item k at bit 3 - k. Reads send function 0 with parameter 0x00 and fill four records from four
// reply bytes. Writes send one packed byte on function 1. Reads are expected to reach the device
// every time.
constexpr std::uint16_t kId = 0x6012;

// Joins the four items as 0/1 text, in item order.
std::string text(const Items& i) { return joined(i.item0, i.item1, i.item2, i.item3); }

class Feature6012GesturesTest : public testsupport::FeatureFixture {};

TEST_F(Feature6012GesturesTest, ItemKSitsAtBitThreeMinusKAndTheHighNibbleIsIgnored) {
    const auto get = [](Feature6012Gestures& f, std::string& out) {
        // The engine-failure row expects every item here to stay 0.
        Items s[4];
        const bool ok = f.GetTouchpadWin8FWItems(s[0], s[1], s[2], s[3]);
        out = text(s[0]) + "|" + text(s[1]) + "|" + text(s[2]) + "|" + text(s[3]);
        return ok;
    };
    Items zero_and_three;
    zero_and_three.item0 = true;
    zero_and_three.item3 = true;
    // 0xF9 has low nibble 1001, so items 0 and 3 are set. 0x10 has a zero low nibble, so nothing
    // is set despite its high bit. Items 0 and 3 together pack to 0x09.
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0xF9, 0x10, 0x08, 0x01}}, {{0, {0x00}}}, true, "1 0 0 1|0 0 0 0|1 0 0 0|0 0 0 1"},
        {"set", [zero_and_three](auto& f, std::string&) { return f.SetTouchpadWin8FWItems(zero_and_three); },
         {Bytes{0, 0, 0, 0}}, {{1, {0x09}}}},
        {"get, engine failure", get, {std::nullopt}, {{0, {0x00}}}, false,
         "0 0 0 0|0 0 0 0|0 0 0 0|0 0 0 0", testsupport::kEngineFailure},
    };
    auto feature = scripted<Feature6012Gestures>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature6012GesturesTest, FoundByLookupAndEveryReadReachesTheDevice) {
    EXPECT_EQ(requestsForTwoReads<devio::IFeature6012Gestures>(kId, 0, {0x08, 0, 0, 0}, [](auto& f) {
                  Items s[4];
                  return f.GetTouchpadWin8FWItems(s[0], s[1], s[2], s[3]) && s[0].item0;
              }),
              2u);
}

} // namespace feature6012_test
