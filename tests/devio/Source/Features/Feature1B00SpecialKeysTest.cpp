// Special keys 0x1B00, and what 0x1B03 shares with it: the control count and descriptions, with
// their minimum lengths, and every notification read as four pressed controls.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1B00SpecialKeys.h"
#include "devio/Source/Features/Feature1B03SpecialKeys.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

// The typed cases' names, as CTest lists them, spell out Keys with its namespace: it stays in the
// anonymous one, the only name of this file there.
namespace {

// Bundles one feature's interface, class and id with the job name its key-change callbacks run
// under; the name is chosen by comparing Id with 0x1B00.
template <typename Interface, typename Class, std::uint16_t Id>
struct Keys {
    using IFeature = Interface;
    using Feature = Class;
    static constexpr std::uint16_t kId = Id;
    static constexpr const char* kKeyChangeJob = Id == 0x1B00 ? "Feature1B00SpecialKeys::KeyReport::onKeyChange"
                                                             : "Feature1B03SpecialKeys::KeyReport::onKeyChange";
};

} // namespace

namespace feature1b00_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

using KeysFeatures = ::testing::Types<Keys<devio::IFeature1B00SpecialKeys, devio::Feature1B00SpecialKeys, 0x1B00>,
                                      Keys<devio::IFeature1B03SpecialKeys, devio::Feature1B03SpecialKeys, 0x1B03>>;

// Writes each control followed by a space, so four controls give a line like "80 0 0 0 ", trailing
// space included.
template <typename K>
class KeyChangeRecorder : public K::IFeature::KeyReport {
public:
    void onKeyChange(std::vector<unsigned int> controls) override {
        std::string line;
        for (const auto control : controls) {
            line += std::to_string(control) + ' ';
        }
        log.add(line);
    }
    testsupport::EventLog log;
};

template <typename K>
class SpecialKeysTest : public testsupport::FeatureFixture {};
// Every test below runs once for 0x1B00 and once for 0x1B03.
TYPED_TEST_SUITE(SpecialKeysTest, KeysFeatures);

// count starts at 9 so each step shows whether it was written. A reply of 02 gives 2 and is marked
// cached. An empty reply fails as too short and leaves 2 in place.
TYPED_TEST(SpecialKeysTest, CountAndDescriptionsComeFromTheCacheAndRefuseShortReplies) {
    auto keys = this->template scripted<typename TypeParam::Feature>(TypeParam::kId);
    unsigned int count = 9;
    this->scriptedDevice->answerNext(ScriptedAnswer::payload({0x02, 0x00, 0x00}));
    ASSERT_TRUE(keys->GetCount(&count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(this->scriptedDevice->requests().back().cached, devio::Cached::Yes);
    this->scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    EXPECT_FALSE(keys->GetCount(&count));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(count, 2u);

    // Only the low byte of the control index goes out: 0x102 is sent as 02.
    unsigned int ctrl = 0, second = 0;
    Byte flags = 0;
    // The reply 00 50 00 38 01 splits into two 16-bit ids and a flag byte: 0x50, 0x38 and 0x01.
    this->scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x50, 0x00, 0x38, 0x01}));
    ASSERT_TRUE(keys->GetCtrlIdInfo(0x102, &ctrl, &second, &flags));
    EXPECT_EQ(this->lastScriptedParams(), Bytes{0x02});
    EXPECT_EQ(this->scriptedDevice->requests().back().cached, devio::Cached::Yes);
    EXPECT_EQ(ctrl, 0x50u);
    EXPECT_EQ(second, 0x38u);
    EXPECT_EQ(flags, 0x01);
    // Four bytes lack the flag byte, so the call fails, and ctrl keeps its earlier 0x50 rather
    // than taking 0x51.
    this->scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x51, 0x00, 0x39}));
    EXPECT_FALSE(keys->GetCtrlIdInfo(0x102, &ctrl, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(ctrl, 0x50u);
}

// The notify payloads reach the feature zero-padded, so two bytes still give four controls, 0x0050
// and three zeros. Event 3 is read as a key change just as event 0 is. Event 0's 01 02 00 00 00 03
// gives 258, 0, 3, 0.
TYPED_TEST(SpecialKeysTest, AnyNotificationOfEightBytesListsFourControls) {
    this->listFeature(TypeParam::kId);
    auto keys = this->template feature<typename TypeParam::IFeature>();
    ASSERT_NE(keys, nullptr) << devio::errstring();
    KeyChangeRecorder<TypeParam> first, second;
    keys->manual_subscribe(&first, this->executor());
    keys->manual_subscribe(&second, this->executor());
    this->notify(TypeParam::kId, 3, {0x00, 0x50});
    this->notify(TypeParam::kId, 0, {0x01, 0x02, 0x00, 0x00, 0x00, 0x03});
    ASSERT_TRUE(this->delivered());
    EXPECT_EQ(first.log.events(), (std::vector<std::string>{"80 0 0 0 ", "258 0 3 0 "}));
    EXPECT_EQ(second.log.events(), first.log.events());
    // Two notifications times two subscribers make four jobs.
    EXPECT_EQ(this->jobsNamed(TypeParam::kKeyChangeJob), 4u);

    auto direct = this->template scripted<typename TypeParam::Feature>(TypeParam::kId);
    direct->TypeParam::IFeature::manual_subscribe(&first, this->executor());
    // A direct call can pass only seven bytes, and these must produce no callback, so first keeps
    // its two lines.
    direct->onFeatureReport(0, Bytes(7, 0x11));
    EXPECT_EQ(first.log.count(), 2u) << "seven bytes are no key change";
}

TYPED_TEST(SpecialKeysTest, GoneDeviceIsAskedNothing) {
    this->listFeature(TypeParam::kId);
    auto keys = this->template feature<typename TypeParam::IFeature>();
    ASSERT_NE(keys, nullptr);
    // The request count is taken before the drop so the end can prove nothing was sent afterwards.
    const auto before = this->sim->requests().size();
    ASSERT_TRUE(this->dropDevice());
    unsigned int count = 9;
    EXPECT_FALSE(keys->GetCount(&count));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(keys->GetCtrlIdInfo(0, &count, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    // count still holds 9, so neither failing call wrote its output.
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(this->sim->requests().size(), before);
}

} // namespace feature1b00_test
