// Crypto identifier, feature 0x0021: two 16-byte halves make the identifier; another program's
// request for a new one is told to each subscriber.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0021CryptoIdentifier.h"
#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature0021_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x0021;
// Job name posted once per subscriber when another program regenerates the identifier.
constexpr const char* kRegenJob = "Feature0021CryptoIdentifier::RegenDetect::onRegenerateIdentifier";

// Bytes first, first+1, and so on, wrapping through the Byte cast.
Bytes counting(Byte first, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>(first + i);
    }
    return bytes;
}

class RegenRecorder : public devio::IIFeature0021CryptoIdentifier::RegenDetect {
public:
    void onRegenerateIdentifier(unsigned int swid) override { swids.add(swid); }
    testsupport::Recorded<unsigned int> swids;
};

class Feature0021CryptoIdentifierTest : public testsupport::FeatureFixture {};

TEST_F(Feature0021CryptoIdentifierTest, IdentifierIsBothHalvesAndRegeneratingChangesIt) {
    listFeature(kId);
    // The simulator's identifier is the 32 bytes 0x40 through 0x5F.
    sim->coreFeatures().setIdentifier(counting(0x40, 32));
    auto crypto = feature<devio::IFeature0021CryptoIdentifier>();
    ASSERT_NE(crypto, nullptr) << devio::errstring();

    // Three preset bytes show that the output is replaced by the whole 32-byte identifier.
    std::vector<unsigned char> identifier(3, 0xEE);
    ASSERT_TRUE(crypto->GetIdentifier(identifier));
    EXPECT_EQ(identifier, counting(0x40, 32));
    ASSERT_TRUE(crypto->RegenerateIdentifier());
    ASSERT_TRUE(crypto->GetIdentifier(identifier));
    EXPECT_EQ(identifier, sim->coreFeatures().identifier());
    EXPECT_NE(identifier, counting(0x40, 32));
    // Each GetIdentifier asks function 0 and function 1 once, and RegenerateIdentifier asks
    // function 2 once.
    EXPECT_EQ(requestsTo(kId, 0).size(), 2u);
    EXPECT_EQ(requestsTo(kId, 1).size(), 2u);
    EXPECT_EQ(requestsTo(kId, 2).size(), 1u);
}

TEST_F(Feature0021CryptoIdentifierTest, ShortOrFailedHalvesKeepWhatCameBefore) {
    auto crypto = scripted<devio::Feature0021CryptoIdentifier>(kId);
    struct Case {
        const char* label;
        std::vector<ScriptedAnswer> answers;
        bool ok;
        ErrorCode error;
        Bytes kept;
    };
    // Only 16 bytes of each half are used: a 20-byte second half still gives 32 bytes. A short
    // second half keeps the first half's 16 bytes, while a short or unanswered first half leaves
    // the output empty.
    const Case cases[] = {
        {"halves of 16 and 20 bytes",
         {ScriptedAnswer::payload(counting(0, 16)), ScriptedAnswer::payload(counting(16, 20))},
         true,
         ErrorCode::Success,
         counting(0, 32)},
        {"second half of 15 bytes",
         {ScriptedAnswer::payload(counting(0, 16)), ScriptedAnswer::payload(counting(16, 15))},
         false,
         ErrorCode::CommandResponseTooShort,
         counting(0, 16)},
        {"first half of 15 bytes", {ScriptedAnswer::payload(counting(0, 15))}, false, ErrorCode::CommandResponseTooShort, {}},
        {"first half unanswered", {ScriptedAnswer::failure(ErrorCode::NoResponse)}, false, ErrorCode::NoResponse, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& answer : c.answers) {
            scriptedDevice->answerNext(answer);
        }
        // Five preset bytes are never kept: each case replaces or clears them.
        std::vector<unsigned char> identifier(5, 0xEE);
        EXPECT_EQ(crypto->GetIdentifier(identifier), c.ok);
        if (!c.ok) {
            EXPECT_EQ(devio::errcode, c.error);
        }
        EXPECT_EQ(identifier, c.kept);
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
    // A refused regeneration passes the device's error on; it was sent as function 2.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20Busy));
    EXPECT_FALSE(crypto->RegenerateIdentifier());
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20Busy);
    EXPECT_EQ(lastScriptedFunction(), 2);
}

TEST_F(Feature0021CryptoIdentifierTest, AnotherProgramsRegenerationReachesEachSubscriberOnce) {
    listFeature(kId);
    auto crypto = feature<devio::IFeature0021CryptoIdentifier>();
    ASSERT_NE(crypto, nullptr) << devio::errstring();

    // Without subscribers nothing is posted.
    otherProgramReply(kId, 2, {});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(jobsNamed(kRegenJob), 0u);

    RegenRecorder first;
    RegenRecorder second;
    crypto->manual_subscribe(&first, executor());
    crypto->manual_subscribe(&second, executor());
    // Replies to functions 0 and 1 post nothing; the function 2 reply under software id 3 posts
    // one job per subscriber, two in all, each told id 3.
    otherProgramReply(kId, 0, counting(0, 16));
    otherProgramReply(kId, 1, counting(16, 16));
    otherProgramReply(kId, 2, {}, 3);
    ASSERT_TRUE(delivered());
    EXPECT_EQ(jobsNamed(kRegenJob), 2u);
    EXPECT_EQ(first.swids.all(), std::vector<unsigned int>{3});
    EXPECT_EQ(second.swids.all(), std::vector<unsigned int>{3});
}

} // namespace feature0021_test
