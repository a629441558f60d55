// Equaliser 0x8310: the description read first by the band operations, signed gains, the noise
// reduction switch, and the version learned from the Root on first use.

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8310Equalizer.h"

namespace feature8310_test {

using namespace audiotest;
using devio::Cached;
using devio::ErrorCode;
using Equalizer = devio::Feature8310Equalizer;
using testsupport::SimReply;

// Tests for the equaliser. The band reads first ask for the description (function 0), whose band
// count limits their results. Gains are signed bytes, and noise reduction accepts only 0 and 1.
// The version is asked of the Root feature on first use. Once an answer other than 255 comes it is
// kept, otherwise every call asks again. Two threads asking at once must both get the version.
constexpr std::uint16_t kEqualizer = 0x8310;
// Ten bands and a range of 24. The signed byte 0xF4 gives the -12 minimum, and 0x0C gives 12.
const ScriptedAnswer kTenBands = reply({0x0A, 0x18, 0x01, 0xF4, 0x0C});
const Sent kInfoSent{0, {}, Cached::Yes};
const std::string kTenBandsTrace =
    "Feature8310Equalizer::getEQInfo(count = 10, dbRange = 24, capabilities = 1, dbMin = -12, dbMax = 12)";

// After a leading zero, seven 16-bit high-byte-first values band * 0x20 give 32 to 224, padded to
// 16 bytes.
Bytes frequencies_reply() {
    Bytes bytes{0x00};
    for (Byte band = 1; band <= 7; ++band) {
        bytes.push_back(0x00);
        bytes.push_back(static_cast<Byte>(band * 0x20));
    }
    bytes.push_back(0x00); // 16 bytes
    return bytes;
}

Call info() {
    return on<Equalizer>([](Equalizer& f) {
        devio::IFeature8310Equalizer::EQInfo eq;
        eq.count = 99;
        const bool result = f.getEQInfo(eq);
        return show(result, eq.count, eq.dbRange, eq.capabilities, eq.dbMin, eq.dbMax);
    });
}

Call frequencies(int start) {
    return on<Equalizer>([start](Equalizer& f) {
        // The list starts as {9}. The frequency results show that it is replaced, while the gain
        // results show that it is appended to.
        std::vector<int> values{9};
        return show(f.getFrequencies(start, values), values);
    });
}

Call gains(int calls) {
    return on<Equalizer>([calls](Equalizer& f) {
        std::vector<int> values{9};
        bool result = true;
        for (int i = 0; i < calls; ++i) {
            // The && keeps the result false once any call has failed, and every call still runs.
            result = f.getFrequencyGains(values) && result;
        }
        return show(result, values);
    });
}

Call setGains(int leading, std::vector<int> list) {
    return on<Equalizer>([leading, list](Equalizer& f) { return show(f.setFrequencyGains(leading, list)); });
}

Call setNoiseReduction(int value) {
    return on<Equalizer>([value](Equalizer& f) { return show(f.setMicNoiseReduction(value)); });
}

class Feature8310EqualizerTest : public AudioFeatureTest {
protected:
    // The Root's GetFeature requests for the equaliser.
    std::size_t rootLookups() {
        // Counts the Root's function 0 requests since the baseline taken in listed(). It is 0 if
        // no request was sent at all.
        return sim->requests().empty() ? 0 : requestsTo(0x0000, 0).size() - lookupsBefore;
    }

    std::shared_ptr<devio::IFeature8310Equalizer> listed() {
        listFeature(kEqualizer, 3);
        auto found = feature<devio::IFeature8310Equalizer>();
        // The baseline is taken after the feature lookup, so only later version requests count.
        lookupsBefore = requestsTo(0x0000, 0).size();
        return found;
    }

    std::size_t lookupsBefore = 0;
};

TEST_F(Feature8310EqualizerTest, OperationsReadTheDescriptionFirstAndDecodeTheirBands) {
    const Bytes gainsReply{0xFD, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    runTraced(
        "Feature8310Equalizer",
        {
            {{"info", kEqualizer, {kTenBands}, info(), "true 10 24 1 -12 12", {kInfoSent}, kOk},
             kTenBandsTrace},
            {{"info: four bytes",
              kEqualizer,
              {reply({1, 2, 3, 4})},
              info(),
              "false 99 0 0 0 0",
              {kInfoSent},
              kTooShort},
             ""},
            {{"frequencies from band 0: seven",
              kEqualizer,
              {kTenBands, reply(frequencies_reply())},
              frequencies(0),
              "true {32,64,96,128,160,192,224}",
              {kInfoSent, {1, {0x00}, Cached::Yes}},
              kOk},
             kTenBandsTrace},
            {{"frequencies from band 7: the three left",
              kEqualizer,
              {kTenBands, reply(frequencies_reply())},
              frequencies(7),
              "true {32,64,96}",
              {kInfoSent, {1, {0x07}, Cached::Yes}},
              kOk},
             kTenBandsTrace},
            {{"frequencies: a short answer's missing bytes read 0",
              kEqualizer,
              {kTenBands, reply({0x00, 0x01, 0x00})},
              frequencies(0),
              "true {256}",
              {kInfoSent, {1, {0x00}, Cached::Yes}},
              kOk},
             kTenBandsTrace},
            {{"frequencies: start at the count",
              kEqualizer,
              {kTenBands},
              frequencies(10),
              "false {9}",
              {kInfoSent},
              kOk},
             kTenBandsTrace},
            {{"frequencies: negative start", kEqualizer, {kTenBands}, frequencies(-1), "false {9}", {kInfoSent}, kOk},
             kTenBandsTrace},
            {{"frequencies: description fails",
              kEqualizer,
              {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
              frequencies(0),
              "false {9}",
              {kInfoSent},
              ErrorCode::Hpp20Busy},
             ""},
            {{"gains: the band count of the reply's bytes",
              kEqualizer,
              {kTenBands, reply(gainsReply)},
              gains(1),
              "true {9,-3,0,5,1,2,3,4,5,6,7}",
              {kInfoSent, {2, {}}},
              kOk},
             kTenBandsTrace},
            {{"gains: appended on each call",
              kEqualizer,
              {kTenBands, reply(gainsReply), kTenBands, reply(gainsReply)},
              gains(2),
              "true {9,-3,0,5,1,2,3,4,5,6,7,-3,0,5,1,2,3,4,5,6,7}",
              {kInfoSent, {2, {}}, kInfoSent, {2, {}}},
              kOk},
             kTenBandsTrace,
             2},
            {{"gains: description fails",
              kEqualizer,
              {reply({1, 2, 3})},
              gains(1),
              "false {9}",
              {kInfoSent},
              kTooShort},
             ""},
            {{"set gains",
              kEqualizer,
              {reply({0, 0, 0})},
              setGains(0, {-3, 0, 5}),
              "true",
              {{3, {0x00, 0xFD, 0x00, 0x05}}},
              kOk},
             ""},
            {{"set gains: none",
              kEqualizer,
              {reply({0, 0, 0})},
              setGains(256, {}),
              "true",
              {{3, {0x00}}},
              kOk},
             ""},
            {{"noise reduction",
              kEqualizer,
              {reply({0x01, 0, 0})},
              on<Equalizer>([](Equalizer& f) {
                  int value = 7;
                  return show(f.getMicNoiseReduction(value), value);
              }),
              "true 1",
              {{4, {}}},
              kOk},
             ""},
            {{"noise reduction on",
              kEqualizer,
              {reply({0, 0, 0})},
              setNoiseReduction(1),
              "true",
              {{5, {0x01}}},
              kOk},
             ""},
            {{"noise reduction 2",
              kEqualizer,
              {},
              setNoiseReduction(2),
              "false",
              {},
              ErrorCode::Hpp20InvalidArgument},
             ""},
            {{"noise reduction -1",
              kEqualizer,
              {},
              setNoiseReduction(-1),
              "false",
              {},
              ErrorCode::Hpp20InvalidArgument},
             ""},
        });
}

// More gains than a long report carries go out in the very long one.
TEST_F(Feature8310EqualizerTest, ALongGainListTravelsInOneVeryLongReport) {
    // The 20 gains of -1 plus the leading byte make 21 parameter bytes, all sent in one function 3
    // request.
    listFeature(kEqualizer);
    sim->onFeature(kEqualizer, 3, [](const testsupport::Report&) { return SimReply::ok(); });
    auto equalizer = feature<devio::IFeature8310Equalizer>();
    ASSERT_NE(equalizer, nullptr);
    const std::vector<int> twenty(20, -1);
    ASSERT_TRUE(equalizer->setFrequencyGains(1, twenty)) << devio::errstring();
    const auto sent = requestsTo(kEqualizer, 3);
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected{0x01};
    expected.insert(expected.end(), 20, 0xFF);
    const auto params = paramsOf(sent.front());
    ASSERT_GE(params.size(), expected.size());
    // Only the first 21 bytes are compared, since the report may carry padding after them.
    EXPECT_EQ(Bytes(params.begin(), params.begin() + 21), expected);
}

TEST_F(Feature8310EqualizerTest, VersionIsAskedOfTheRootUntilOneAnswerCame) {
    auto equalizer = listed();
    ASSERT_NE(equalizer, nullptr);
    auto& feature = dynamic_cast<Equalizer&>(*equalizer);
    // The second call must be answered from the stored version, so only one Root lookup is seen.
    EXPECT_EQ(feature.version(), 3);
    EXPECT_EQ(feature.version(), 3);
    EXPECT_EQ(rootLookups(), 1u) << "a known version asks nothing";

    // A fresh object over a device whose Root answers 255 or fails keeps asking.
    scriptedDevice.reset();
    auto unknown = scripted<Equalizer>(kEqualizer);
    // With no Root to ask, the version is 255.
    EXPECT_EQ(unknown->version(), 255) << "the scripted device has no Root";

    const auto root = sim->featureIndex(0x0000);
    ASSERT_TRUE(root.has_value());
    int answered = 0;
    sim->onFeature(0x0000, 0, [&answered](const testsupport::Report&) {
        // The first lookup fails and the later ones answer 255. Neither result is kept, so each
        // version call sends a new lookup.
        return ++answered == 1 ? SimReply::fail(0x05) : SimReply::ok({0x04, 0x00, 0xFF});
    });
    auto again = std::dynamic_pointer_cast<Equalizer>(
        devio::Feature::create_feature(kEqualizer, 4, device, devio::FeatureProtocol::Hpp20));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->version(), 255) << "a failed lookup";
    EXPECT_EQ(again->version(), 255) << "an answer of 255";
    EXPECT_EQ(again->version(), 255);
    EXPECT_EQ(answered, 3) << "asked on every call";
}

TEST_F(Feature8310EqualizerTest, TwoFirstQueriesAtOnceBothEndWithTheVersion) {
    auto equalizer = listed();
    ASSERT_NE(equalizer, nullptr);
    auto& feature = dynamic_cast<Equalizer&>(*equalizer);
    // Both threads' first version calls run at the same time, and each must return 3.
    auto other = std::async(std::launch::async, [&feature] { return feature.version(); });
    EXPECT_EQ(feature.version(), 3);
    EXPECT_EQ(other.get(), 3);
}

} // namespace feature8310_test
