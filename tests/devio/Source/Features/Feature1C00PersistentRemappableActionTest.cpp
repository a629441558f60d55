// Persistent remappable actions: outputs hold their presets unless a reply replaces them, and any
// failed request is reported as Failure.

#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1C00PersistentRemappableAction.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1c00_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Action = devio::IFeature1C00PersistentRemappableAction::PersistentAction;
using testsupport::ScriptedCase;

class Feature1C00PersistentRemappableActionTest : public testsupport::ScriptedFeatureFixture {
protected:
    std::shared_ptr<devio::Feature1C00PersistentRemappableAction> actions() {
        return scripted<devio::Feature1C00PersistentRemappableAction>(0x1C00);
    }
};

// Used after a reply one byte too short: the previous case left the action at 0x1234, 1, 2,
// 0xABCD, 3, 4, so all-ones shows that the failure overwrote every field.
void expectAllOnes(const Action& action) {
    EXPECT_EQ(action.word0, 0xFFFFFFFFu);
    EXPECT_EQ(action.word4, 0xFFFFFFFFu);
    EXPECT_EQ((std::vector<int>{action.byte2, action.byte3, action.byte6, action.byte7}),
              std::vector<int>(4, 0xFF));
}

TEST_F(Feature1C00PersistentRemappableActionTest, RequestsRepliesAndPresets) {
    // Seeded with 7 so a successful case shows its write. The failure cases that follow a success
    // expect 0 and -1, which differ from both the seed and the earlier result.
    unsigned int info = 7, value = 7;
    int first = 7, second = 7;
    Action action;
    // Only word0 gets a start value; the action case replaces it with 0x1234.
    action.word0 = 0;
    // Each case gives a label, the scripted reply (std::nullopt for a request that fails), the
    // call, its expected result and error code, the function number and parameter bytes the
    // request must carry, and an optional check. Replies are read high byte first: 0x12, 0x34
    // gives 0x1234, and 0x03, 0xFE gives the counts 3 and 254. The action request for 0x10056
    // carries only 0x00, 0x56, so just the low sixteen bits of the identifier go out.
    const ScriptedCase cases[] = {
        {"information",
         {Bytes{0x12, 0x34, 0x00}},
         [&] { return actions()->getFeatureInfo(info); },
         true,
         {},
         0,
         {},
         [&] { EXPECT_EQ(info, 0x1234u); }},
        {"counts",
         {Bytes{0x03, 0xFE, 0x00}},
         [&] { return actions()->getCount(first, second); },
         true,
         {},
         1,
         {},
         [&] { EXPECT_EQ(std::make_pair(first, second), std::make_pair(3, 254)); }},
        {"counts on a failed request",
         {std::nullopt},
         [&] { return actions()->getCount(first, second); },
         false,
         ErrorCode::Failure,
         1,
         {},
         [&] { EXPECT_EQ(std::make_pair(first, second), std::make_pair(-1, -1)); }},
        {"information on a failed request",
         {std::nullopt},
         [&] { return actions()->getFeatureInfo(info); },
         false,
         ErrorCode::Failure,
         0,
         {},
         [&] { EXPECT_EQ(info, 0u); }},
        {"control information",
         {Bytes{0xAB, 0xCD, 0x00}},
         [&] { return actions()->getCidInfo(0x01, 0x02, value); },
         true,
         {},
         2,
         {0x01, 0x02},
         [&] { EXPECT_EQ(value, 0xABCDu); }},
        {"action",
         {Bytes{0x12, 0x34, 0x01, 0x02, 0xAB, 0xCD, 0x03, 0x04}},
         [&] { return actions()->getPersistentAction(0x10056, 0x09, action); },
         true,
         {},
         3,
         {0x00, 0x56, 0x09},
         [&] {
             // 0x12, 0x34 go to word0 and 0xAB, 0xCD to word4, while the single bytes between and
             // after them fill byte2, byte3, byte6 and byte7 in that order.
             EXPECT_EQ(std::make_pair(action.word0, action.word4), std::make_pair(0x1234u, 0xABCDu));
             EXPECT_EQ((std::vector<int>{action.byte2, action.byte3, action.byte6, action.byte7}),
                       (std::vector<int>{1, 2, 3, 4}));
         }},
        {"a seven-byte action",
         {Bytes(7, 0x00)},
         [&] { return actions()->getPersistentAction(0x56, 0x09, action); },
         false,
         ErrorCode::CommandResponseTooShort,
         3,
         {0x00, 0x56, 0x09},
         [&] { expectAllOnes(action); }},
        {"set",
         {Bytes{0, 0, 0}},
         [&] { return actions()->setPersistentAction(0x1234, 1, 2, 0xABCD, 3); },
         true,
         {},
         4,
         {0x12, 0x34, 0x01, 0x02, 0xAB, 0xCD, 0x03}},
        {"set on a failed request",
         {std::nullopt},
         [&] { return actions()->setPersistentAction(0x1234, 1, 2, 0, 3); },
         false,
         ErrorCode::Failure,
         4,
         {0x12, 0x34, 0x01, 0x02, 0x00, 0x00, 0x03}},
        {"reset one",
         {Bytes{0, 0, 0}},
         [&] { return actions()->resetPersistentAction(0x1234, 5); },
         true,
         {},
         5,
         {0x12, 0x34, 0x05}},
        {"reset all",
         {Bytes{0, 0, 0}},
         [&] { return actions()->resetToFactorySettings(6); },
         true,
         {},
         6,
         {0x06}},
    };
    // Runs the cases in array order over shared variables, so each failure case checks what it
    // does to the values an earlier success left.
    for (const auto& c : cases) {
        run(c);
    }
}

} // namespace feature1c00_test
