// Device friendly name, feature 0x0007: names are read in whole chunks and written in zero-filled
// chunks of 15 bytes, never cutting a UTF-8 character at the device's maximum length.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0007DeviceFriendlyName.h"
#include "devio/Source/HidppFrame.h"
#include "support/FeatureFixture.h"

namespace feature0007_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x0007;
constexpr std::uint8_t kSetFriendlyName = 3;

// A written chunk as it leaves: the index, then 15 bytes of the name, zero-filled.
Bytes chunk(Byte index, const std::string& characters) {
    Bytes params = devio::hidpp::joined({index}, characters);
    params.resize(16, 0);
    return params;
}

class Feature0007DeviceFriendlyNameTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::IFeature0007DeviceFriendlyName> friendly(const std::string& name, std::uint8_t max_length,
                                                                     const std::string& default_name = "Default") {
        listFeature(kId);
        sim->coreFeatures().setFriendlyName(name, default_name, max_length);
        return feature<devio::IFeature0007DeviceFriendlyName>();
    }
    std::vector<Bytes> writtenChunks() const {
        std::vector<Bytes> chunks;
        for (const auto& request : requestsTo(kId, kSetFriendlyName)) {
            chunks.push_back(paramsOf(request));
        }
        return chunks;
    }
};

struct WriteCase {
    const char* label;
    std::string name;
    std::uint8_t max_length;
    std::vector<Bytes> chunks;
};

class Feature0007WriteTest : public Feature0007DeviceFriendlyNameTest,
                             public testing::WithParamInterface<WriteCase> {};

TEST_P(Feature0007WriteTest, NameGoesOutInZeroFilledChunksWithinTheMaximum) {
    const WriteCase& c = GetParam();
    auto names = friendly("Old", c.max_length);
    ASSERT_NE(names, nullptr) << devio::errstring();
    ASSERT_TRUE(names->SetFriendlyName(c.name)) << devio::errstring();
    EXPECT_EQ(writtenChunks(), c.chunks);
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u);
    EXPECT_EQ(requestsTo(kId, 4).size(), 0u); // no reset beforehand
}

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";
const std::string k30 = "abcdefghijklmnopqrstuvwxyz0123";
// "é" is C3 A9: across the limit it is left out, ending at it it is written whole.
const std::string kAcross = "ABCDEFGHIJKLMN\xC3\xA9XYZ";
const std::string kAtLimit = "ABCDEFGHIJKLM\xC3\xA9XYZ";

INSTANTIATE_TEST_SUITE_P(
    Writes, Feature0007WriteTest,
    testing::Values(WriteCase{"ABC at 32", "ABC", 32, {chunk(0, "ABC")}},
                    WriteCase{"20 at 16", k20, 16, {chunk(0, k20.substr(0, 15)), chunk(15, "P")}},
                    WriteCase{"30 at 30", k30, 30, {chunk(0, k30.substr(0, 15)), chunk(15, k30.substr(15))}},
                    WriteCase{"2-byte character across the limit", kAcross, 15, {chunk(0, kAcross.substr(0, 14))}},
                    WriteCase{"2-byte character ending at the limit", kAtLimit, 15, {chunk(0, kAtLimit.substr(0, 15))}},
                    WriteCase{"empty name", "", 32, {}},
                    WriteCase{"maximum 0", "ABC", 0, {}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Feature0007DeviceFriendlyNameTest, WrittenNameReadsBackAndResetRestoresTheDefault) {
    auto names = friendly("Old name", 32, "Factory");
    ASSERT_NE(names, nullptr) << devio::errstring();
    ASSERT_TRUE(names->SetFriendlyName(std::string("Desk mouse")));
    EXPECT_EQ(sim->coreFeatures().friendlyName(), "Desk mouse");

    std::string name;
    ASSERT_TRUE(names->GetFriendlyName(&name));
    // Whole chunks: the device's zero filler after the name stays in the string.
    EXPECT_EQ(name, std::string("Desk mouse") + std::string(5, '\0'));
    ASSERT_TRUE(names->ResetFriendlyName());
    ASSERT_TRUE(names->GetFriendlyName(&name));
    EXPECT_EQ(name.substr(0, 7), "Factory");
    ASSERT_TRUE(names->GetDefaultFriendlyName(&name));
    EXPECT_EQ(name.substr(0, 7), "Factory");
}

TEST_F(Feature0007DeviceFriendlyNameTest, ReadsEndAtTheLengthAtAZeroChunkOrWithoutAnOutput) {
    auto names = friendly("Seven77", 32, "");
    ASSERT_NE(names, nullptr) << devio::errstring();
    std::string name;
    ASSERT_TRUE(names->GetFriendlyName(&name));
    EXPECT_EQ(name, std::string("Seven77") + std::string(8, '\0'));
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);

    // The default name has length 0: only the lengths are asked.
    ASSERT_TRUE(names->GetDefaultFriendlyName(&name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(requestsTo(kId, 2).size(), 0u);

    // No output: the lengths are asked, then nothing more.
    const auto lengths = requestsTo(kId, 0).size();
    EXPECT_FALSE(names->GetFriendlyName(nullptr));
    EXPECT_EQ(requestsTo(kId, 0).size(), lengths + 1);
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
}

TEST_F(Feature0007DeviceFriendlyNameTest, ScriptedRepliesShortOrWithAnotherIndex) {
    auto names = scripted<devio::Feature0007DeviceFriendlyName>(kId);
    Bytes chunkOut;
    // 15 bytes where 16 are read.
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(15, 0x41)));
    EXPECT_FALSE(names->GetFriendlyName(static_cast<unsigned short>(0), &chunkOut));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);

    // Another echoed index is only traced.
    Bytes reply(16, 0x42);
    reply[0] = 9;
    scriptedDevice->answerNext(ScriptedAnswer::payload(reply));
    ASSERT_TRUE(names->GetDefaultFriendlyName(static_cast<unsigned short>(3), &chunkOut));
    EXPECT_EQ(chunkOut, Bytes(15, 0x42));
    EXPECT_EQ(lastScriptedParams(), Bytes{3});

    // A first name byte of 0 ends the read.
    scriptedDevice->answerNext(ScriptedAnswer::payload({20, 32, 5}));
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(16, 0)));
    std::string name = "x";
    EXPECT_TRUE(names->GetFriendlyName(&name));
    EXPECT_EQ(name, "");

    // Lengths shorter than three bytes.
    scriptedDevice->answerNext(ScriptedAnswer::payload({20, 32}));
    unsigned short max = 7;
    EXPECT_FALSE(names->GetFriendlyNameLen(nullptr, &max, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(max, 7);
}

TEST_F(Feature0007DeviceFriendlyNameTest, FailedChunkStopsTheWriteWithTheChunksBeforeItWritten) {
    auto names = friendly("Old", 32);
    ASSERT_NE(names, nullptr) << devio::errstring();
    // The filter runs under the simulator's lock: the feature's filter is taken before.
    const auto isWrite = sim->featureCall(kId, kSetFriendlyName);
    sim->injectNext(testsupport::SimFault::errorReport(3), 1, [isWrite](const testsupport::Report& request) {
        return isWrite(request) && paramsOf(request).at(0) == 15;
    });
    EXPECT_FALSE(names->SetFriendlyName(k30));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20OutOfRange);
    EXPECT_EQ(writtenChunks().size(), 2u);
    EXPECT_EQ(sim->coreFeatures().friendlyName(), k30.substr(0, 15));
}

} // namespace feature0007_test
