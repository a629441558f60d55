// Touchpad firmware items, eight to a byte, the first item in the top bit.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature6010Gestures.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature6010_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature6010Gestures;
using Items = devio::IIFeature6010Gestures::Gestures6010;
using testsupport::joined;
using Row = testsupport::OperationRow<Feature6010Gestures>;

// Tests the gestures feature, which packs eight boolean items into each byte with item k at bit 7
// - k. GetTouchpadFWItems sends function 0 with parameter 0x00 and fills four records from four
// reply bytes; if fewer bytes arrive it writes nothing. SetTouchpadFWItems sends one packed byte
// on function 1 and fails if the reply has fewer than four bytes. The lookup test expects each
// read to reach the device.
constexpr std::uint16_t kId = 0x6010;

// Joins the eight items as 0/1 text, in item order.
std::string text(const Items& i) {
    return joined(i.item0, i.item1, i.item2, i.item3, i.item4, i.item5, i.item6, i.item7);
}

class Feature6010GesturesTest : public testsupport::FeatureFixture {};

TEST_F(Feature6010GesturesTest, ItemKSitsAtBitSevenMinusK) {
    const auto get = [](Feature6010Gestures& f, std::string& out) {
        Items s[4];
        // item0 preset on the last record shows whether it is overwritten: the full reply clears
        // it, the 3-byte reply leaves it set.
        s[3].item0 = true;
        const bool ok = f.GetTouchpadFWItems(s[0], s[1], s[2], s[3]);
        out = text(s[0]) + "|" + text(s[1]) + "|" + text(s[2]) + "|" + text(s[3]);
        return ok;
    };
    const auto set = [](Items items) {
        return [items](Feature6010Gestures& f, std::string&) { return f.SetTouchpadFWItems(items); };
    };
    Items first;
    first.item0 = true;
    Items last;
    last.item7 = true;
    const std::string none = "0 0 0 0 0 0 0 0";
    // 0x80 sets only item0 and 0x01 only item7; 0xFF sets all eight, and the same positions pack
    // item0 to 0x80 and item7 to 0x01.
    const std::vector<Row> rows = {
        {"get", get, {Bytes{0x80, 0x01, 0xFF, 0x00}}, {{0, {0x00}}}, true,
         "1 0 0 0 0 0 0 0|0 0 0 0 0 0 0 1|1 1 1 1 1 1 1 1|" + none},
        {"get, 3 bytes", get, {Bytes{0x80, 0x01, 0xFF}}, {{0, {0x00}}}, false,
         none + "|" + none + "|" + none + "|1 0 0 0 0 0 0 0", ErrorCode::CommandResponseTooShort},
        {"set member 0", set(first), {Bytes{0, 0, 0, 0}}, {{1, {0x80}}}},
        {"set member 7", set(last), {Bytes{0, 0, 0, 0}}, {{1, {0x01}}}},
        {"set, 3 bytes", set(last), {Bytes{0, 0, 0}}, {{1, {0x01}}}, false, "", ErrorCode::CommandResponseTooShort},
    };
    auto feature = scripted<Feature6010Gestures>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature6010GesturesTest, FoundByLookupAndEveryReadReachesTheDevice) {
    EXPECT_EQ(requestsForTwoReads<devio::IFeature6010Gestures>(kId, 0, {0x80, 0, 0, 0}, [](auto& f) {
                  Items s[4];
                  return f.GetTouchpadFWItems(s[0], s[1], s[2], s[3]) && s[0].item0;
              }),
              2u);
}

} // namespace feature6010_test
