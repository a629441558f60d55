// Device name and type, feature 0x0005: the whole name is read once in chunks, cut at its length
// and at its first zero byte, then kept.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0005DeviceNameType.h"
#include "support/FeatureFixture.h"

namespace feature0005_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Feature id used both to list the feature in the simulator and to pick out its requests
// afterwards.
constexpr std::uint16_t kId = 0x0005;

class Feature0005DeviceNameTypeTest : public testsupport::FeatureFixture {
protected:
    // Lists the feature and sets the simulator's name and type before fetching the interface,
    // which is null when it cannot be had; callers assert on that and print errstring.
    std::shared_ptr<devio::IFeature0005DeviceNameType> nameFeature(const std::string& name, Byte type = 0) {
        listFeature(kId);
        sim->coreFeatures().setDeviceName(name, type);
        return feature<devio::IFeature0005DeviceNameType>();
    }
    // The character indexes of the chunk requests, in order.
    std::vector<Byte> chunkIndexes() const {
        std::vector<Byte> indexes;
        // Only requests to function 1 are chunk reads; the first parameter byte of each is the
        // character index it starts at.
        for (const auto& request : requestsTo(kId, 1)) {
            indexes.push_back(paramsOf(request).at(0));
        }
        return indexes;
    }
};

struct WholeNameCase {
    const char* label;
    std::string device_name;
    std::string expected;
    std::vector<Byte> chunk_indexes;
};

class Feature0005WholeNameTest : public Feature0005DeviceNameTypeTest,
                                 public testing::WithParamInterface<WholeNameCase> {};

TEST_P(Feature0005WholeNameTest, IsReadInChunksCutAtItsLengthAndFirstZeroThenKept) {
    const WholeNameCase& c = GetParam();
    auto names = nameFeature(c.device_name);
    ASSERT_NE(names, nullptr) << devio::errstring();
    // Starts non-empty so the length-0 case proves the output is replaced, not left as it was.
    std::string name = "old";
    ASSERT_TRUE(names->GetDeviceName(&name)) << devio::errstring();
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(chunkIndexes(), c.chunk_indexes);
    // However many chunks are needed, function 0 is asked exactly once per first read.
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);

    // A second read asks nothing, and a null output still succeeds.
    const auto before = requestsTo(kId).size();
    std::string again;
    ASSERT_TRUE(names->GetDeviceName(&again));
    EXPECT_EQ(again, c.expected);
    EXPECT_TRUE(names->GetDeviceName(nullptr));
    EXPECT_EQ(requestsTo(kId).size(), before);
}

// Chunks step by 16: 20 characters need indexes 0 and 16, 16 characters only 0, length 0 none. The
// zero-byte case is built with an explicit length of 20 so the zero stays in; both chunks are
// still read, and the cut at the zero leaves "ABCDE".
INSTANTIATE_TEST_SUITE_P(
    Names, Feature0005WholeNameTest,
    testing::Values(WholeNameCase{"length 0", "", "", {}},
                    WholeNameCase{"20 characters in 16-byte chunks", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", {0, 16}},
                    WholeNameCase{"zero byte at 5", std::string("ABCDE\0GHIJKLMNOPQRST", 20), "ABCDE", {0, 16}},
                    WholeNameCase{"exactly one chunk", "0123456789ABCDEF", "0123456789ABCDEF", {0}}),
    [](const testing::TestParamInfo<WholeNameCase>& info) { return "Case" + std::to_string(info.index); });

// Type 0xFF must come through unchanged in the byte form and the enum form; a null byte output
// still succeeds.
TEST_F(Feature0005DeviceNameTypeTest, TypeByteComesThroughBothFormsAndRequestsMayBeCached) {
    auto names = nameFeature("Mouse", 0xFF);
    ASSERT_NE(names, nullptr) << devio::errstring();
    Byte type = 0;
    ASSERT_TRUE(names->GetDeviceType(&type));
    EXPECT_EQ(type, 0xFF);
    devio::IFeature0005DeviceNameType::Type typed{};
    ASSERT_TRUE(names->GetDeviceType(typed));
    EXPECT_EQ(static_cast<std::uint32_t>(typed), 0xFFu);
    EXPECT_TRUE(names->GetDeviceType(nullptr));

    // Over the scripted device, GetCount takes the first reply byte (7) as the count, and that
    // request is sent as cacheable.
    auto scriptedNames = scripted<devio::Feature0005DeviceNameType>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x07, 0x00, 0x00}));
    unsigned count = 0;
    ASSERT_TRUE(scriptedNames->GetCount(&count));
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
}

// A chunk read that brings nothing back would never reach the name's end.
class EmptyChunks : public devio::Feature0005DeviceNameType {
public:
    using Feature0005DeviceNameType::Feature0005DeviceNameType;
    // Always succeeds with an empty chunk and counts the calls, so the name never advances past
    // its first index.
    bool GetDeviceName(Byte /*charIndex*/, std::vector<Byte>* chunk) override {
        ++reads;
        chunk->clear();
        return true;
    }
    using Feature0005DeviceNameType::GetDeviceName;
    int reads = 0;
};

TEST_F(Feature0005DeviceNameTypeTest, EmptyChunkTruncatesTheNameAndKeepsNothing) {
    scripted<devio::Feature>(0x0000);
    auto names = std::make_shared<EmptyChunks>(kId, kScriptedIndex, scriptedDevice, devio::FeatureProtocol::Hpp20);
    // A count of 4 makes the first empty chunk a shortfall: one read, NameTruncated with no system
    // error, and the output left as it was.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x04, 0x00, 0x00}));
    std::string name = "untouched";
    EXPECT_FALSE(names->GetDeviceName(&name));
    EXPECT_EQ(devio::errcode, ErrorCode::NameTruncated);
    EXPECT_EQ(devio::errcode_sys, 0u);
    EXPECT_EQ(names->reads, 1);
    EXPECT_EQ(name, "untouched");

    // Nothing was kept: the next read asks the device again, and its failure is passed on.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(names->GetDeviceName(&name));
    EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
}

} // namespace feature0005_test
