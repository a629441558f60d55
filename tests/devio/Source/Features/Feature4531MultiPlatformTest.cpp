// The multi-platform feature: capabilities, descriptors, host slots and platform changes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4531MultiPlatform.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4531_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4531MultiPlatform;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4531MultiPlatform>;

// Tests the multi-platform feature's four requests, its trace and its notification.
// GetFeatureInfos reads function 0 and needs 7 reply bytes: a big-endian signed 16-bit mask, then
// five unsigned single bytes. GetPlatformDescriptor sends the low byte of its index on function 1
// and replaces the caller's vector with the 16-byte reply. GetHostPlatform sends function 2 and
// fills six shorts from six bytes, and setHostPlatform sends two low bytes on function 3. A reply
// that is too short fails with CommandResponseTooShort and writes no output.
constexpr std::uint16_t kId = 0x4531;

struct Recorder : devio::IIFeature4531MultiPlatform::Report {
    void onPlatformChangeEvent(short host, short platform, short source) override {
        seen.push_back(joined(host, platform, source));
    }
    std::vector<std::string> seen;
};

class Feature4531MultiPlatformTest : public testsupport::FeatureFixture {};

TEST_F(Feature4531MultiPlatformTest, OperationsDecodeTheirRepliesAndCheckTheirMinimums) {
    const auto infos = [](Feature4531MultiPlatform& f, std::string& out) {
        // The preset values show that a short reply writes nothing: the 6-byte row expects 7 and
        // five -1 back.
        int mask = 7;
        short values[5] = {-1, -1, -1, -1, -1};
        const bool ok = f.GetFeatureInfos(&mask, &values[0], &values[1], &values[2], &values[3], &values[4]);
        out = joined(mask, values[0], values[1], values[2], values[3], values[4]);
        return ok;
    };
    const auto descriptor = [](Feature4531MultiPlatform& f, std::string& out) {
        // One 0xAA byte marks an unchanged vector: a failed read leaves size 1 with 170 at both
        // ends.
        Bytes held{0xAA};
        const bool ok = f.GetPlatformDescriptor(0x0102, &held);
        out = joined(held.size(), held.front(), held.back());
        return ok;
    };
    const auto host = [](Feature4531MultiPlatform& f, std::string& out) {
        short v[6] = {-1, -1, -1, -1, -1, -1};
        const bool ok = f.GetHostPlatform(0x0203, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        out = joined(v[0], v[1], v[2], v[3], v[4], v[5]);
        return ok;
    };
    // Sixteen 0x11 bytes ending in 0x99, so front and back read 17 and 153, which proves the whole
    // reply replaced the vector.
    Bytes sixteen(16, 0x11);
    sixteen.back() = 0x99;
    const std::vector<Row> rows = {
        {"infos, mask sign-extended", infos, {Bytes{0xFF, 0xFE, 1, 2, 3, 4, 0xF5}}, {{0, {}}}, true,
         "-2 1 2 3 4 245"},
        {"infos, lowest mask", infos, {Bytes{0x80, 0x00, 0, 0, 0, 0, 0}}, {{0, {}}}, true, "-32768 0 0 0 0 0"},
        {"infos, 6 bytes", infos, {Bytes(6, 1)}, {{0, {}}}, false, "7 -1 -1 -1 -1 -1",
         ErrorCode::CommandResponseTooShort},
        {"descriptor replaces the vector", descriptor, {sixteen}, {{1, {0x02}}}, true, "16 17 153"},
        {"descriptor, 15 bytes", descriptor, {Bytes(15, 1)}, {{1, {0x02}}}, false, "1 170 170",
         ErrorCode::CommandResponseTooShort},
        {"host platform", host, {Bytes{1, 2, 3, 4, 5, 0xF6}}, {{2, {0x03}}}, true, "1 2 3 4 5 246"},
        {"host platform, 5 bytes", host, {Bytes{1, 2, 3, 4, 5}}, {{2, {0x03}}}, false, "-1 -1 -1 -1 -1 -1",
         ErrorCode::CommandResponseTooShort},
        {"host platform, every pointer null",
         [](auto& f, std::string&) {
             // With all six outputs null, the request is still sent and the call succeeds.
             return f.GetHostPlatform(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         {Bytes(6, 0)}, {{2, {0x01}}}},
        {"set host platform, low bytes", [](auto& f, std::string&) { return f.setHostPlatform(0x0102, 0x0304); },
         {Bytes{0, 0, 0}}, {{3, {0x02, 0x04}}}},
        {"set host platform, engine failure", [](auto& f, std::string&) { return f.setHostPlatform(1, 2); },
         {std::nullopt}, {{3, {0x01, 0x02}}}, false, "", kEngineFailure},
    };
    auto feature = scripted<Feature4531MultiPlatform>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature4531MultiPlatformTest, InfosTraceTheMaskUnsigned) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature4531MultiPlatform>(kId);
    // 0xFFFE becomes -2 as the signed mask but prints as 65534 in the trace; the next reply bytes,
    // 1 and 2, are traced as the platform and descriptor counts.
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0xFF, 0xFE, 1, 2, 3, 4, 5}));
    int mask = 0;
    // The five short outputs may be null; only the mask is asked for here.
    ASSERT_TRUE(feature->GetFeatureInfos(&mask, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(mask, -2);
    EXPECT_NE(trace.text().find("(*capabilityMask = 65534, numPlatforms = 1 numPlatformDescr=2"), std::string::npos);
}

TEST_F(Feature4531MultiPlatformTest, EveryNotificationIsAPlatformChangeOfThreeBytes) {
    auto feature = scripted<Feature4531MultiPlatform>(kId);
    Recorder recorder;
    devio::IFeature4531MultiPlatform& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature4531MultiPlatform::Report::onPlatformChangeEvent";
    // 0xF3 reads as unsigned 243, a fourth byte is ignored, and a two-byte payload fails with
    // CommandResponseTooShort and raises no event.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"event 0", 0, std::nullopt, {1, 2, 0xF3}, {"1 2 243"}, job},
                                   {"event 7 alike", 7, std::nullopt, {1, 2, 3, 4}, {"1 2 3"}, job},
                                   {"two bytes", 0, std::nullopt, {1, 2}, {}, job, ErrorCode::CommandResponseTooShort},
                               });
}

TEST_F(Feature4531MultiPlatformTest, FoundByLookupAndEveryReadReachesTheDevice) {
    // Host-platform reads are not cached: two reads make two requests.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4531MultiPlatform>(
                  kId, 2, {1, 2, 3, 4, 5, 6},
                  [](auto& f) { return f.GetHostPlatform(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }),
              2u);
}

} // namespace feature4531_test
