// The FeatureSet feature's requests and the decoding of its answers, Verrin++ record lists
// included, over the scripted device.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Features/Feature0001VerrinFeatureSet.h"
#include "support/DevioTraceCapture.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedDevice.h"

namespace feature0001_test {

using devio::Byte;
using devio::FeatureProtocol;
using Bytes = std::vector<Byte>;
using Response = devio::IFeature0001FeatureSet::GetFeatureIdResponse;
using testsupport::ScriptedAnswer;

// Builds FeatureSet features at index 1 under either protocol, queues scripted answers, and checks
// the decoded counts and records together with how many requests went out. A Verrin++ answer can
// carry a list of records, so sent() is used to show which later indices are served from kept
// records without a second request. Every feature made in a test is also held in features,
// alongside the interface pointer handed back to the test.
class Feature0001FeatureSetTest : public ::testing::Test {
protected:
    // The concrete Feature is stored before the downcast to the interface.
    std::shared_ptr<devio::IFeature0001FeatureSet> featureSet(FeatureProtocol protocol) {
        auto made = devio::Feature::create_feature(0x0001, 1, device, protocol);
        features.push_back(made);
        return std::dynamic_pointer_cast<devio::IFeature0001FeatureSet>(made);
    }
    // Counts every request recorded since the fixture was built, across all the features in a
    // test.
    std::size_t sent() const { return device->requests().size(); }

    std::shared_ptr<testsupport::FakeDeviceManager> manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedDevice> device = testsupport::ScriptedDevice::create(manager);
    std::vector<std::shared_ptr<devio::Feature>> features;
};

// Verrin's count includes the root, so a count byte of 5 gives 4 there and 5 under Hpp20. An empty
// answer or a 0 gives 0 under both protocols, so Verrin's adjustment never goes below zero.
TEST_F(Feature0001FeatureSetTest, CountLeavesOutTheRootThatVerrinCounts) {
    struct Case {
        FeatureProtocol protocol;
        Bytes payload;
        unsigned int count;
    };
    const Case cases[] = {
        {FeatureProtocol::Hpp20, {}, 0},  {FeatureProtocol::Verpp, {}, 0},  {FeatureProtocol::Hpp20, {5}, 5},
        {FeatureProtocol::Verpp, {5}, 4}, {FeatureProtocol::Verpp, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.protocol) << " " << c.payload.size());
        device->answerNext(ScriptedAnswer::payload(c.payload));
        EXPECT_EQ(featureSet(c.protocol)->GetCount().get().count, c.count);
        // The count is always requested with Cached::Yes.
        EXPECT_EQ(device->requests().back().cached, devio::Cached::Yes);
    }
}

// Bytes 0-1 are the big-endian id, byte 2 holds the flags and byte 3 the version. 0x20 sets only
// engineering-hidden, 0xE0 sets all three flags, and 0x1F sets none. A lone 0x12 becomes the high
// byte of id 0x1200, with everything else zero.
TEST_F(Feature0001FeatureSetTest, RecordDecodesIdFlagsAndVersion) {
    struct Case {
        Bytes payload;
        unsigned int id;
        bool eng_hidden, sw_hidden, obsolete;
        unsigned int version;
    };
    const Case cases[] = {
        {{0x00, 0x05, 0x20, 0x03}, 0x0005, true, false, false, 3},
        {{0x1D, 0x4B, 0xE0, 0x01}, 0x1D4B, true, true, true, 1},
        {{0x1D, 0x4B, 0x1F, 0x01}, 0x1D4B, false, false, false, 1},
        {{0x12}, 0x1200, false, false, false, 0},
    };
    auto feature_set = featureSet(FeatureProtocol::Hpp20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        device->answerNext(ScriptedAnswer::payload(c.payload));
        const Response record = feature_set->GetFeatureId(2).get();
        EXPECT_EQ(record.featureID, c.id);
        EXPECT_EQ(record.engineeringHidden, c.eng_hidden);
        EXPECT_EQ(record.swHidden, c.sw_hidden);
        EXPECT_EQ(record.obsolete, c.obsolete);
        EXPECT_EQ(record.version, c.version);
        // Record lookups, like the Root lookup, are sent with PingFirst.
        EXPECT_EQ(device->requests().back().options, devio::RequestOptions::PingFirst);
    }
}

// The Verrin answer starts with a record count of 3, followed by four-byte records: id high, id
// low, flags, version. Asking for index 3 returns the first record, 0x1000. The second and third
// records are filed under indices 4 and 5: the second has 0x40 (sw-hidden) and version 2. Both are
// then served with no further request.
TEST_F(Feature0001FeatureSetTest, VerrinListKeepsTheFollowingRecordsForTheNextIndices) {
    auto feature_set = featureSet(FeatureProtocol::Verpp);
    device->answerNext(ScriptedAnswer::payload(
        {0x03, 0x10, 0x00, 0x00, 0x01, 0x10, 0x01, 0x40, 0x02, 0x10, 0x02, 0x80, 0x03}));
    EXPECT_EQ(feature_set->GetFeatureId(3).get().featureID, 0x1000u);
    EXPECT_EQ(sent(), 1u);

    const Response fourth = feature_set->GetFeatureId(4).get();
    EXPECT_EQ(fourth.featureID, 0x1001u);
    EXPECT_TRUE(fourth.swHidden);
    EXPECT_EQ(fourth.version, 2u);
    EXPECT_EQ(feature_set->GetFeatureId(5).get().featureID, 0x1002u);
    EXPECT_EQ(sent(), 1u);

    // The asked index itself is not kept.
    device->answerNext(ScriptedAnswer::payload({0x01, 0x10, 0x00, 0x00, 0x01}));
    // A new request is needed here, because only the indices after the asked one were stored.
    EXPECT_EQ(feature_set->GetFeatureId(3).get().featureID, 0x1000u);
    EXPECT_EQ(sent(), 2u);
}

// Index 0x105 (261) is sent as its low byte 0x05, but the kept records are filed from the full
// value. So 0x106 is answered from the list, and the trace shows the whole index.
TEST_F(Feature0001FeatureSetTest, VerrinIndexAboveAByteIsSentLowAndKeptWhole) {
    testsupport::DevioTraceCapture trace;
    auto feature_set = featureSet(FeatureProtocol::Verpp);
    device->answerNext(ScriptedAnswer::payload({0x02, 0x20, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00}));
    EXPECT_EQ(feature_set->GetFeatureId(0x105).get().featureID, 0x2000u);
    EXPECT_EQ(device->requests().back().command.back(), 0x05);
    EXPECT_NE(trace.text().find("featureIndex = 261"), std::string::npos);
    EXPECT_EQ(feature_set->GetFeatureId(0x106).get().featureID, 0x2001u);
    EXPECT_EQ(sent(), 1u);
}

TEST_F(Feature0001FeatureSetTest, VerrinRecordIsKeptOnlyWhenWholeAndNamingAFeature) {
    auto feature_set = featureSet(FeatureProtocol::Verpp);
    // n = 4 in a 16-byte payload: record 1 names a feature, record 2 is zeros (padding), record 3
    // would need a seventeenth byte.
    device->answerNext(ScriptedAnswer::payload(
        {0x04, 0x30, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x03, 0x00}));
    // The first record answers the asked index 8, and the next one is kept for 9.
    EXPECT_EQ(feature_set->GetFeatureId(8).get().featureID, 0x3000u);
    EXPECT_EQ(feature_set->GetFeatureId(9).get().featureID, 0x3001u);
    EXPECT_EQ(sent(), 1u);
    // Index 10 would have come from the all-zero record and index 11 from the truncated one, and
    // neither was kept. So each needs its own request, bringing the total to three.
    for (unsigned int index : {10u, 11u}) {
        SCOPED_TRACE(index);
        device->answerNext(ScriptedAnswer::payload({0x01, 0x30, 0x09, 0x00, 0x00}));
        EXPECT_EQ(feature_set->GetFeatureId(index).get().featureID, 0x3009u);
    }
    EXPECT_EQ(sent(), 3u);
}

// On success, null outputs are accepted. On failure, count keeps its sentinel 77 and the device's
// error becomes the last error.
TEST_F(Feature0001FeatureSetTest, SynchronousFormsWriteOnlyOnSuccess) {
    auto feature_set = featureSet(FeatureProtocol::Hpp20);
    device->answerNext(ScriptedAnswer::payload({0x00, 0x05, 0x20, 0x03}));
    EXPECT_TRUE(feature_set->GetFeatureID(2, nullptr, nullptr, nullptr, nullptr, nullptr));
    device->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20OutOfRange));
    unsigned int count = 77;
    EXPECT_FALSE(feature_set->GetCount(&count));
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp20OutOfRange);
}

// Looking up the FeatureSet interface under Verpp gives id 0x0001, and the factory builds the
// Verrin subclass for it.
TEST_F(Feature0001FeatureSetTest, VerrinFeatureSetIsFoundUnderTheFeatureSetInterface) {
    EXPECT_EQ(devio::Feature::id_from_type(FeatureProtocol::Verpp, typeid(devio::IFeature0001FeatureSet)),
              0x0001);
    EXPECT_NE(
        std::dynamic_pointer_cast<devio::Feature0001VerrinFeatureSet>(featureSet(FeatureProtocol::Verpp)),
        nullptr);
}

} // namespace feature0001_test
