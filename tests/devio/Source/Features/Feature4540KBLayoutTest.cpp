// The keyboard-layout feature: one fixed property, which the device's response cache may answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4540KBLayout.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4540_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using devio::Feature4540KBLayout;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4540KBLayout>;

// Tests the keyboard-layout feature. Its only request, function 0, is marked Cached::Yes, and it
// returns reply byte 0 as unsigned, so 0xF1 reads 241. The rows check the decoding and that an
// engine failure leaves the output alone. The trace must print the decoded layout, and through
// lookup a second read is answered without a second request.
constexpr std::uint16_t kId = 0x4540;

class Feature4540KBLayoutTest : public testsupport::FeatureFixture {};

TEST_F(Feature4540KBLayoutTest, LayoutIsReplyByteZeroAskedCached) {
    const auto get = [](Feature4540KBLayout& f, std::string& out) {
        // -1 lets the failure row show that the output is untouched.
        int layout = -1;
        const bool ok = f.GetKeyboardLayout(layout);
        out = joined(layout);
        return ok;
    };
    const std::vector<Row> rows = {
        {"layout", get, {Bytes{0xF1, 0, 0}}, {{0, {}, devio::Cached::Yes}}, true, "241"},
        {"engine failure", get, {std::nullopt}, {{0, {}, devio::Cached::Yes}}, false, "-1", kEngineFailure},
    };
    auto feature = scripted<Feature4540KBLayout>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);

    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    // The trace line must carry 7, the value decoded from this reply.
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x07, 0, 0}));
    int layout = 0;
    ASSERT_TRUE(feature->GetKeyboardLayout(layout));
    EXPECT_NE(trace.text().find("GetKeyboardLayout (layout = 7)"), std::string::npos);
}

TEST_F(Feature4540KBLayoutTest, FoundByLookupAndASecondReadComesFromTheCache) {
    // The second read comes from the cache, so only one request reaches the device.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4540KBLayout>(kId, 0, {0x03}, [](auto& f) {
                  int layout = 0;
                  return f.GetKeyboardLayout(layout) && layout == 3;
              }),
              1u);
}

} // namespace feature4540_test
