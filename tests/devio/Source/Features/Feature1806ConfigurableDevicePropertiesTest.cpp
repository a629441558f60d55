// Configurable device properties: the name in 15-byte pieces and its commit, and the 16-byte
// property records.

#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1806ConfigurableDeviceProperties.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1806_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedCase;

class Feature1806ConfigurableDevicePropertiesTest : public testsupport::ScriptedFeatureFixture {
protected:
    // Each call makes a new feature over the scripted device, so no state carries over between
    // cases.
    std::shared_ptr<devio::Feature1806ConfigurableDeviceProperties> properties() {
        return scripted<devio::Feature1806ConfigurableDeviceProperties>(0x1806);
    }
};

// counting(20) gives 0x41 to 0x54; the start byte and the length can be chosen.
Bytes counting(std::size_t size, Byte first = 0x41) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>(first + i);
    }
    return bytes;
}

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The name goes out on function 1 in pieces of up to 15 bytes, each after a one-byte offset.
// Twenty bytes make offset 0 with bytes 0 to 14, then offset 0x0F with the last five.
TEST_F(Feature1806ConfigurableDevicePropertiesTest, NameGoesOutInPiecesAndIsCommittedUpToTheMaximum) {
    const Bytes ok{0, 0, 0};
    const Bytes name = counting(20);
    // Reset to 0 by the failed read of the maximum in the case that follows the successful one.
    unsigned maximum = 7;
    // In the 300-byte case the pieces would start at 0, 15, up to 285, past what one offset byte
    // can hold. The call fails with Hpp20InvalidArgument and no answer is scripted for it.
    const ScriptedCase cases[] = {
        {"twenty bytes: fifteen, then five",
         {ok, ok},
         [&] { return properties()->setDeviceName(0, name, 0); },
         true,
         {},
         1,
         concat({0x0F}, Bytes(name.begin() + 15, name.end())),
         [&] {
             // The first of the two pieces is the request just before the last.
             const auto requests = scriptedDevice->requests();
             EXPECT_EQ(paramsOf(requests[requests.size() - 2].command),
                       concat({0x00}, Bytes(name.begin(), name.begin() + 15)));
         }},
        {"two bytes",
         {ok},
         [&] { return properties()->setDeviceName(0, counting(2), 0); },
         true,
         {},
         1,
         {0x00, 0x41, 0x42}},
        {"empty: the offset alone",
         {ok},
         [&] { return properties()->setDeviceName(0, {}, 0); },
         true,
         {},
         1,
         {0x00}},
        {"a piece past offset 255",
         {},
         [&] { return properties()->setDeviceName(0, Bytes(300, 0x41), 0); },
         false,
         ErrorCode::Hpp20InvalidArgument},
        {"the last piece at offset 255",
         {ok, ok},
         [&] { return properties()->setDeviceName(0, Bytes(18, 0x41), 16); },
         true,
         {},
         1,
         {0xFF, 0x41, 0x41, 0x41}},
        {"a failed first piece sends no second",
         {std::nullopt},
         [&] { return properties()->setDeviceName(0, name, 0); },
         false,
         ErrorCode::NoResponse,
         1,
         concat({0x00}, Bytes(name.begin(), name.begin() + 15))},
        {"maximum",
         {Bytes{0x20, 0, 0}},
         [&] { return properties()->getDeviceNameMaxCount(maximum); },
         true,
         {},
         0,
         {},
         [&] {
             EXPECT_EQ(maximum, 32u);
             EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
         }},
        {"maximum on a failed request",
         {std::nullopt},
         [&] { return properties()->getDeviceNameMaxCount(maximum); },
         false,
         ErrorCode::NoResponse,
         0,
         {},
         [&] { EXPECT_EQ(maximum, 0u); }},
        {"commit above the maximum",
         {Bytes{0x20, 0, 0}, ok},
         [&] { return properties()->setDeviceNameCommit(40); },
         true,
         {},
         2,
         {0x20}},
        {"commit below the maximum",
         {Bytes{0x20, 0, 0}, ok},
         [&] { return properties()->setDeviceNameCommit(5); },
         true,
         {},
         2,
         {0x05}},
        {"commit without a maximum: one request",
         {std::nullopt},
         [&] { return properties()->setDeviceNameCommit(5); },
         false,
         ErrorCode::NoResponse,
         0,
         {}},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// Function 3 sends only the low byte of the value (0x1A5 gives 0xA5). Function 4 sends the id's
// low byte, a length byte and exactly 14 data bytes, zero-padded or cut.
TEST_F(Feature1806ConfigurableDevicePropertiesTest, PropertyRecordsAreWrittenAndReadInOneLayout) {
    const Bytes ok{0, 0, 0};
    unsigned id = 3, length = 0x85;
    bool flag = true;
    Bytes data(16, 0xEE);
    Bytes short_data{0xEE};
    const Bytes fourteen = counting(14, 0x10);
    // A read on function 5 sends the caller's id and a byte with the flag in the top bit and the
    // length below it. It then writes them back from the reply, e.g. 0x8A gives flag true and
    // length 10.
    const ScriptedCase cases[] = {
        {"properties", {ok}, [&] { return properties()->setDeviceProperties(0x1A5); }, true, {}, 3, {0xA5}},
        {"record: ten data bytes and four zeros",
         {ok},
         [&] { return properties()->setDevicePropertiesV5(3, true, 0x85, counting(10, 0x10)); },
         true,
         {},
         4,
         concat({0x03, 0x85}, concat(counting(10, 0x10), Bytes(4, 0x00)))},
        {"record: bytes past fourteen stay home",
         {ok},
         [&] { return properties()->setDevicePropertiesV5(0x107, false, 2, counting(20, 0x10)); },
         true,
         {},
         4,
         concat({0x07, 0x02}, fourteen)},
        {"read with the caller's values",
         {concat({0x07, 0x8A}, fourteen)},
         [&] { return properties()->getDeviceProperties(id, flag, length, data); },
         true,
         {},
         5,
         {0x03, 0x85},
         [&] {
             EXPECT_EQ(id, 7u);
             EXPECT_TRUE(flag);
             EXPECT_EQ(length, 10u);
             // 14 data bytes are copied into the caller's vector; bytes beyond them keep their old
             // value, and a shorter vector is grown to 14.
             EXPECT_EQ(data, concat(fourteen, {0xEE, 0xEE}));
         }},
        {"read into a short vector",
         {concat({0x01, 0x02}, fourteen)},
         [&] { return properties()->getDeviceProperties(id, flag, length, short_data); },
         true,
         {},
         5,
         {0x07, 0x8A},
         [&] { EXPECT_EQ(short_data, fourteen); }},
        {"read on a failed request",
         {std::nullopt},
         [&] {
             // On failure the id keeps the caller's 9, and the request shows the flag and length
             // left by the previous read (false, 2).
             id = 9;
             return properties()->getDeviceProperties(id, flag, length, data);
         },
         false,
         ErrorCode::NoResponse,
         5,
         {0x09, 0x02},
         [&] { EXPECT_EQ(id, 9u); }},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// On a listed feature the maximum comes from the response cache after the first read, so two
// commits make one function-0 request.
TEST_F(Feature1806ConfigurableDevicePropertiesTest, TheMaximumComesFromTheResponseCacheOnceKnown) {
    listFeature(0x1806);
    sim->onFeature(0x1806, 0, [](const testsupport::Report&) { return testsupport::SimReply::ok({0x20}); });
    sim->onFeature(0x1806, 2, [](const testsupport::Report&) { return testsupport::SimReply::ok(); });
    auto listed = feature<devio::IFeature1806ConfigurableDeviceProperties>();
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->setDeviceNameCommit(40)) << devio::errstring();
    EXPECT_TRUE(listed->setDeviceNameCommit(10));
    EXPECT_EQ(requestsTo(0x1806, 0).size(), 1u);
    const auto commits = requestsTo(0x1806, 2);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(paramsOf(commits[0]), Bytes{0x20});
    EXPECT_EQ(paramsOf(commits[1]), Bytes{0x0A});
}

} // namespace feature1806_test
