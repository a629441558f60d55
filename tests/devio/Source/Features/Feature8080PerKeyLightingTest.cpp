// Feature 0x8080: per-key colours read and written in batches of 14 over 64-byte reports, the two
// product-id rules, and the asynchronous writes in the device's queue.

#include "devio/Source/Features/Feature8080PerKeyLighting.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"

namespace feature8080_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8080PerKeyLighting;
using Lighting = devio::IFeature8080PerKeyLighting;
using Colors = std::vector<Lighting::KeyColorCombination>;
using Bytes = std::vector<Byte>;
using testsupport::Report;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

constexpr int kId = 0x8080;
// Key type 0x40, which goes out as the two parameter bytes 00 40.
constexpr auto kType = Lighting::KeyType{0x40};

// Keys 1 to n, each with its own colour.
Colors keys(int n) {
    // Key ids start at 1 because key 0 marks an empty slot in colour replies.
    Colors out;
    for (int i = 1; i <= n; ++i) {
        out.push_back({static_cast<Byte>(i), static_cast<Byte>(i + 1), static_cast<Byte>(i + 2),
                       static_cast<Byte>(i + 3)});
    }
    return out;
}

class Feature8080PerKeyLightingTest : public testsupport::FeatureFixture {
protected:
    // Over the scripted device of the given product id.
    std::shared_ptr<Feature8080PerKeyLighting> scriptedWithPid(int pid) {
        // The product id decides which product rules the feature applies: the C32B flag rule and
        // the C330 key filter below.
        testsupport::SimConfig config;
        config.pid = pid;
        // Replaces the fixture's scripted device, so each case in a loop gets a fresh one.
        scriptedDevice = testsupport::ScriptedDevice::create(manager, config);
        return scripted<Feature8080PerKeyLighting>(kId);
    }

    // Over the simulated device, which answers key-type info with `count` keys and colour reads with
    // the keys from the asked index on.
    std::shared_ptr<Lighting> simulated(int count) {
        listFeature(kId);
        // Key-type info gives the key count in bytes 0 and 1, big-endian, then three extra bytes.
        sim->onFeature(kId, 1, [count](const Report&) {
            return SimReply::ok({0x00, static_cast<Byte>(count), 5, 6, 7});
        });
        sim->onFeature(kId, 2, [count](const Report& request) {
            // Request bytes 6 and 7 are parameters 2 and 3 after the four-byte header. Together
            // they hold the big-endian index of the first key asked: 0, 14 and 28 for thirty keys.
            const int start = request[6] << 8 | request[7];
            Bytes payload(4, 0);
            // Up to 14 four-byte records follow a four-byte head, for keys start + 1 onward. For
            // example, start 28 of 30 yields keys 29 and 30 only.
            for (int key = start + 1; key <= count && key <= start + 14; ++key) {
                payload.insert(payload.end(), {static_cast<Byte>(key), 1, 2, 3});
            }
            payload.resize(60, 0); // the empty slots read as key 0
            return SimReply::ok(payload);
        });
        // Functions 3, 4 and 5 all succeed with an empty reply: colour writes, all-keys writes and
        // flushes, as the tests below use them.
        for (int function : {3, 4, 5}) {
            sim->onFeature(kId, static_cast<std::uint8_t>(function), [](const Report&) { return SimReply::ok({}); });
        }
        return feature<Lighting>();
    }

    // The n-th colour write from now on (the filter runs under the simulator's lock: it asks nothing).
    testsupport::SimFilter nthWrite(int n) const {
        // Each returned filter keeps its own count in the mutable capture. It matches only its
        // n-th function-3 request and none after that.
        return [is_write = sim->featureCall(kId, 3), n, seen = 0](const Report& r) mutable {
            return is_write(r) && ++seen == n;
        };
    }

    // Collects the parameters of every request to that function, in the order requestsTo lists
    // them.
    std::vector<Bytes> paramsTo(int function) const {
        std::vector<Bytes> out;
        for (const auto& request : requestsTo(kId, function)) {
            out.push_back(paramsOf(request));
        }
        return out;
    }
};

TEST_F(Feature8080PerKeyLightingTest, GetInfoDecodesAndClearsFlagBit1OnlyOnC32B) {
    struct Case {
        int pid;
        Bytes reply;
        Lighting::LightingInfo expected;
    };
    // Bytes 0-1 hold the flags and bytes 3-6 the two values, all big-endian. Byte 2 is skipped, so
    // 0x99 appears nowhere. A three-byte reply is enough, and the values then read 0. On C32B,
    // flags 0x00FF become 0x00FD with bit 1 cleared; on C0DE they stay 0x00FF.
    const Case cases[] = {
        {0xC0DE, {0x12, 0x34, 0x99, 0x56, 0x78, 0x9A, 0xBC}, {0x1234, 0x5678, 0x9ABC}},
        {0xC32B, {0x00, 0xFF, 0x00}, {0x00FD, 0, 0}},
        {0xC0DE, {0x00, 0xFF, 0x00}, {0x00FF, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        auto feature = scriptedWithPid(c.pid);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        Lighting::LightingInfo info;
        ASSERT_TRUE(feature->GetInfo(info));
        EXPECT_EQ(info.flags, c.expected.flags);
        EXPECT_EQ(info.value1, c.expected.value1);
        EXPECT_EQ(info.value2, c.expected.value2);
    }
}

TEST_F(Feature8080PerKeyLightingTest, GetKeyTypeInfoSendsTheTypeAndNeedsFourBytes) {
    auto feature = scriptedWithPid(0xC0DE);
    // The key count 0x001E = 30 comes from bytes 0-1, then extra0 and extra2 from bytes 2 and 4.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x1E, 5, 6, 7}));
    Lighting::KeyTypeInfo info;
    ASSERT_TRUE(feature->GetKeyTypeInfo(kType, info));
    // The key type goes out as two big-endian bytes.
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0x40}));
    EXPECT_EQ(info.keyCount, 30u);
    EXPECT_EQ(info.extra0, 5);
    EXPECT_EQ(info.extra2, 7);
    // Three bytes is one short of the four the reply needs.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x1E, 5}));
    EXPECT_FALSE(feature->GetKeyTypeInfo(kType, info));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
}

TEST_F(Feature8080PerKeyLightingTest, GetKeyColorsReadsEveryBatchInVeryLongReportsAndSkipsEmptySlots) {
    auto feature = simulated(30);
    // The two stale entries show that the output is replaced, not appended to.
    Colors colors = keys(2); // replaced
    ASSERT_TRUE(feature->GetKeyColors(kType, colors)) << devio::errstring();
    // Thirty keys take three reads of up to 14 keys, starting at keys 0, 14 and 28 in the fourth
    // parameter byte.
    EXPECT_EQ(paramsTo(2), (std::vector<Bytes>{{0x00, 0x40, 0x00, 0, 0}, {0x00, 0x40, 0x00, 14, 0},
                                               {0x00, 0x40, 0x00, 28, 0}}));
    ASSERT_EQ(colors.size(), 30u);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // The zero-key padding slots of the last batch are dropped, leaving ids 1 to 30 in order.
        EXPECT_EQ(colors[i].keyId, i + 1);
    }
}

TEST_F(Feature8080PerKeyLightingTest, GetKeyColorsOfNoKeysAsksNoColours) {
    auto feature = simulated(0);
    Colors colors = keys(2);
    // With a key count of 0, key-type info is read once and no colour read follows, yet the stale
    // list is still cleared.
    ASSERT_TRUE(feature->GetKeyColors(kType, Lighting::PersistenceOptions{1}, colors));
    EXPECT_TRUE(colors.empty());
    EXPECT_EQ(paramsTo(1).size(), 1u);
    EXPECT_TRUE(paramsTo(2).empty());
}

TEST_F(Feature8080PerKeyLightingTest, ShortBatchReplyFailsAndKeepsWhatWasRead) {
    auto feature = scriptedWithPid(0xC0DE);
    Bytes full(4, 0);
    for (Byte key = 1; key <= 14; ++key) {
        full.insert(full.end(), {key, 0, 0, 0});
    }
    // This key-type reply states 30 keys, so the reads come in batches of 14, 14 and 2.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 30, 0, 0}));
    scriptedDevice->answerNext(ScriptedAnswer::payload(full));
    scriptedDevice->answerNext(ScriptedAnswer::payload(full));
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(11, 0))); // a batch of 2 needs 12
    Colors colors;
    // The third reply is 11 bytes against the 4 + 2 × 4 = 12 it needs. The call fails but keeps
    // the 28 keys from the first two batches.
    EXPECT_FALSE(feature->GetKeyColors(kType, colors));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(colors.size(), 28u);
}

TEST_F(Feature8080PerKeyLightingTest, SetKeyColorsSendsBatchesInOrderAndStopsAtAFailure) {
    auto feature = simulated(30);
    // Thirty keys go out as batches of 14, 14 and 2 with first key ids 1, 15 and 29. Parameter 3
    // holds a batch's count and parameter 4 its first key id.
    ASSERT_TRUE(feature->SetKeyColors(kType, keys(30)));
    const auto sent = requestsTo(kId, 3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0][0], 0x12); // a full batch takes a very long report
    EXPECT_EQ(sent[0].size(), testsupport::kVeryLongReportSize);
    const std::vector<std::pair<Byte, Byte>> counts_and_first{{14, 1}, {14, 15}, {2, 29}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Bytes params = paramsOf(sent[i]);
        EXPECT_EQ(params[3], counts_and_first[i].first);
        EXPECT_EQ(params[4], counts_and_first[i].second);
    }

    // Error 0x05 on the second write of the next call stops it after two batches, making 3 + 2 = 5
    // writes in total.
    sim->injectNext(SimFault::errorReport(0x05), 1, nthWrite(2));
    EXPECT_FALSE(feature->SetKeyColors(kType, keys(30)));
    EXPECT_EQ(requestsTo(kId, 3).size(), 5u); // the third batch was not sent

    // An empty list still sends one write with a count of 0 and no records.
    ASSERT_TRUE(feature->SetKeyColors(kType, {}));
    EXPECT_EQ(paramsTo(3).back(), (Bytes{0x00, 0x40, 0x00, 0x00}));
}

TEST_F(Feature8080PerKeyLightingTest, C330WritesOnlyKeysOneAndTwoOfType40) {
    struct Case {
        int pid;
        Lighting::KeyType type;
        std::vector<Byte> given;
        std::vector<Byte> sent;
    };
    // On C330 with type 0x40, key 3 is dropped. A list of only key 3 still sends a write, with
    // count 0. Type 0x41, or another product id, sends every key given.
    const Case cases[] = {
        {0xC330, Lighting::KeyType{0x40}, {1, 3, 2}, {1, 2}},
        {0xC330, Lighting::KeyType{0x40}, {3}, {}},
        {0xC330, Lighting::KeyType{0x41}, {1, 3, 2}, {1, 3, 2}},
        {0xC0DE, Lighting::KeyType{0x40}, {1, 3, 2}, {1, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " type " << c.type);
        auto feature = scriptedWithPid(c.pid);
        Colors given;
        for (Byte key : c.given) {
            given.push_back({key, 9, 9, 9});
        }
        // One reply is enough, since three keys fit in one batch.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        ASSERT_TRUE(feature->SetKeyColors(c.type, given));
        const Bytes params = lastScriptedParams();
        // The parameters are four head bytes plus four per key actually sent.
        ASSERT_EQ(params.size(), 4 + 4 * c.sent.size());
        EXPECT_EQ(params[3], c.sent.size());
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(params[4 + 4 * i], c.sent[i]);
        }
    }
}

TEST_F(Feature8080PerKeyLightingTest, AsyncBatchesAreQueuedAtOnceLastFirstAndAFlushComesBehindThem) {
    auto feature = simulated(30);
    // Both calls are queued before either result is awaited.
    auto written = feature->SetKeyColorsAsync(kType, keys(30));
    auto flushed = feature->FlushAsync();
    EXPECT_EQ(outcome(std::move(written)), ErrorCode::Success);
    EXPECT_EQ(outcome(std::move(flushed)), ErrorCode::Success);
    const auto sent = requestsTo(kId);
    // The result is three colour batches and then one flush. The batches are queued last first,
    // with first key ids 29, 15 and then 1. The flush's function 5 sits in the high nibble of byte
    // 3.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(paramsOf(sent[0])[4], 29); // records 28-29
    EXPECT_EQ(paramsOf(sent[1])[4], 15);
    EXPECT_EQ(paramsOf(sent[2])[4], 1);
    EXPECT_EQ(sent[3][3] >> 4, 5);
}

TEST_F(Feature8080PerKeyLightingTest, AsyncColoursFailWithAFailedBatchWhicheverItIs) {
    auto feature = simulated(30);
    // Written last first: the first batch on the wire is the list's last, the third its first.
    for (int failing : {1, 3}) {
        SCOPED_TRACE(failing);
        sim->injectNext(SimFault::errorReport(0x05), 1, nthWrite(failing));
        const auto before = requestsTo(kId, 3).size();
        // Error 0x05 surfaces as Hpp20NotAllowed. Unlike SetKeyColors, the asynchronous form sends
        // every batch despite the failed one.
        EXPECT_EQ(outcome(feature->SetKeyColorsAsync(kType, keys(30))), ErrorCode::Hpp20NotAllowed);
        EXPECT_EQ(requestsTo(kId, 3).size(), before + 3); // every batch went out
    }
}

TEST_F(Feature8080PerKeyLightingTest, WaitingAllKeysWriteIsSupersededOnlyByTheSameKeyType) {
    auto feature = simulated(30);
    // Holds the first flush (function 5) at the simulator, so everything queued after it has to
    // wait.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 5));
    auto held = feature->FlushAsync();
    // Waits until the flush is actually held, so the later calls queue behind it instead of racing
    // it.
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    auto front = feature->FlushAsync(Lighting::PersistenceOptions{2}); // the queue's front stays as it is
    auto first40 = feature->SetAllKeysToColorAsync(Lighting::KeyType{0x40}, 1, 1, 1);
    auto only41 = feature->SetAllKeysToColorAsync(Lighting::KeyType{0x41}, 2, 2, 2);
    // This newer 0x40 colour is also taken over by the waiting 0x40 write, and this write still
    // goes out as the third all-keys write.
    auto newer40 = feature->SetAllKeysToColorAsync(Lighting::KeyType{0x40}, 3, 3, 3);
    sim->releaseHeld();
    for (auto* result : {&held, &front, &first40, &only41, &newer40}) {
        EXPECT_EQ(outcome(std::move(*result)), ErrorCode::Success);
    }
    // The held flush had no options and sends no parameters; the front one sends its option byte
    // 0x02.
    EXPECT_EQ(paramsTo(5), (std::vector<Bytes>{{}, {0x02}}));
    // The waiting 0x40 write took the newer colour; the 0x41 write kept its own.
    EXPECT_EQ(paramsTo(4), (std::vector<Bytes>{{0x00, 0x40, 3, 3, 3}, {0x00, 0x41, 2, 2, 2}, {0x00, 0x40, 3, 3, 3}}));
}

TEST_F(Feature8080PerKeyLightingTest, SetAllKeysToColorAndFlushSendTheirBytes) {
    auto feature = simulated(0);
    // Type 0x0102 goes out big-endian, then red, green and blue: 01 02 0A 14 1E.
    ASSERT_TRUE(feature->SetAllKeysToColor(Lighting::KeyType{0x0102}, 10, 20, 30));
    ASSERT_TRUE(feature->FlushLEDS());
    // Only the low byte of 0x1FF is sent, as 0xFF. The plain FlushLEDS call sends no parameters.
    ASSERT_TRUE(feature->FlushLEDS(Lighting::PersistenceOptions{0x1FF}));
    EXPECT_EQ(outcome(feature->FlushAsync(Lighting::PersistenceOptions{3})), ErrorCode::Success);
    EXPECT_EQ(paramsTo(4), (std::vector<Bytes>{{0x01, 0x02, 0x0A, 0x14, 0x1E}}));
    EXPECT_EQ(paramsTo(5), (std::vector<Bytes>{{}, {0xFF}, {0x03}}));
}

} // namespace feature8080_test
