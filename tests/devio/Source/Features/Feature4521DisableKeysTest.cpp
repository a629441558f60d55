// The five-key disable feature: keys at bits 4 to 0, the configured mark before a Set, and another
// program's change.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4521DisableKeys.h"
#include "devio/Source/Features/FeatureSteps.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4521_test {

using devio::Byte;
using devio::Cached;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4521DisableKeys;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4521DisableKeys>;

constexpr std::uint16_t kId = 0x4521;

struct Recorder : devio::IIFeature4521DisableKeys::SettingChange {
    void onSettingChange(unsigned int swid, bool k1, bool k2, bool k3, bool k4, bool k5) override {
        seen.push_back(joined(swid, k1, k2, k3, k4, k5));
    }
    std::vector<std::string> seen;
};

class Feature4521DisableKeysTest : public testsupport::FeatureFixture {};

// A getter's five keys, all starting true, as text.
template <bool (Feature4521DisableKeys::*Get)(bool&, bool&, bool&, bool&, bool&)>
bool readKeys(Feature4521DisableKeys& f, std::string& out) {
    // All five keys start true, so any key the getter did not write prints as 1.
    bool k[5] = {true, true, true, true, true};
    const bool ok = (f.*Get)(k[0], k[1], k[2], k[3], k[4]);
    out = joined(k[0], k[1], k[2], k[3], k[4]);
    return ok;
}

TEST_F(Feature4521DisableKeysTest, KeysSitAtBitsFourToZero) {
    const auto capabilities = readKeys<&Feature4521DisableKeys::GetCapabilities>;
    const auto disabled = readKeys<&Feature4521DisableKeys::GetDisabledKeys>;
    // Set packs the first key into bit 4 down to the fifth in bit 0: true, false, false, false,
    // true gives 0x11.
    const auto set = [](Feature4521DisableKeys& f, std::string&) {
        bool k[5] = {true, false, false, false, true};
        return f.SetDisabledKeys(k[0], k[1], k[2], k[3], k[4]);
    };
    // Capabilities use function 0 and disabled keys use function 1, both with a 0x00 parameter;
    // only the capabilities request is expected with Cached::Yes. 0xE4 has only bit 2 set among
    // bits 4 to 0, so just the third key is disabled and the upper three bits are ignored. 0x1F
    // sets all five. A one-byte reply is too short for both Get and Set.
    const std::vector<Row> rows = {
        {"disabled keys", disabled, {Bytes{0xE4, 0, 0}}, {{1, {0x00}}}, true, "0 0 1 0 0"},
        {"capabilities, cached", capabilities, {Bytes{0x1F, 0, 0}}, {{0, {0x00}, Cached::Yes}}, true, "1 1 1 1 1"},
        {"one byte", disabled, {Bytes{0x1F}}, {{1, {0x00}}}, false, "1 1 1 1 1", ErrorCode::CommandResponseTooShort},
        {"engine failure", capabilities, {std::nullopt}, {{0, {0x00}, Cached::Yes}}, false, "1 1 1 1 1",
         kEngineFailure},
        {"set", set, {Bytes{0, 0, 0}}, {{2, {0x11}}}},
        {"set, one byte", set, {Bytes{0}}, {{2, {0x11}}}, false, "", ErrorCode::CommandResponseTooShort},
    };
    auto feature = scripted<Feature4521DisableKeys>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Two Set rows run, yet one configuration is counted.
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature4521DisableKeysTest, SetFailuresAreTracedAndAFailedMarkSendsNothing) {
    testsupport::DevioTraceCapture trace(devio::steps::kTraceInfo);
    auto feature = scripted<Feature4521DisableKeys>(kId);
    bool k = true;
    // When the mark is refused with Failure, Set returns false, errcode keeps Failure, and nothing
    // is sent.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::Failure));
    EXPECT_FALSE(feature->SetDisabledKeys(k, k, k, k, k));
    EXPECT_EQ(devio::errcode, ErrorCode::Failure);
    EXPECT_TRUE(scriptedDevice->requests().empty());

    // Once the mark is accepted, the next Set goes out and fails on the engine; both failures then
    // appear in the trace.
    scriptedDevice->acceptConfiguration();
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::failure(kEngineFailure));
    EXPECT_FALSE(feature->SetDisabledKeys(k, k, k, k, k));
    const std::string text = trace.text();
    EXPECT_NE(text.find("SetDisabledKeys set_configured failed"), std::string::npos);
    EXPECT_NE(text.find("SetDisabledKeys sendFeatureCommand failed"), std::string::npos);
}

TEST_F(Feature4521DisableKeysTest, AnotherProgramsChangeIsReported) {
    auto feature = scripted<Feature4521DisableKeys>(kId);
    Recorder recorder;
    devio::IFeature4521DisableKeys& events = *feature;
    events.manual_subscribe(&recorder, executor());
    const char* job = "Feature4521DisableKeys::SettingChange::onSettingChange";
    // Function 2 replies to another program are reported. 0x03 sets bits 1 and 0, the fourth and
    // fifth keys, and 0xF0 has only bit 4 in range, the first key. Function 1 replies and empty
    // payloads report nothing.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"set", 2, 7u, {0x03}, {"7 0 0 0 1 1"}, job},
                                   {"high bits ignored", 2, 1u, {0xF0}, {"1 1 0 0 0 0"}, job},
                                   {"get", 1, 7u, {0x03}, {}, job},
                                   {"empty", 2, 7u, {}, {}, job},
                               });
}

TEST_F(Feature4521DisableKeysTest, FoundByLookupAndCapabilitiesComeFromTheCacheTheSecondTime) {
    // The reply 0x10 sets bit 4, the first key. Two reads give one request because the second
    // capabilities read comes from the cache.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4521DisableKeys>(kId, 0, {0x10, 0x00}, [](auto& f) {
                  bool k[5] = {};
                  return f.GetCapabilities(k[0], k[1], k[2], k[3], k[4]) && k[0];
              }),
              1u);
    // The simulator answers every function 1 request with 0x01, which is bit 0, the fifth key.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::ok({0x01, 0x00}); });
    auto found = feature<devio::IFeature4521DisableKeys>();
    bool k[5] = {};
    ASSERT_TRUE(found->GetDisabledKeys(k[0], k[1], k[2], k[3], k[4]));
    ASSERT_TRUE(found->GetDisabledKeys(k[0], k[1], k[2], k[3], k[4]));
    // Disabled keys are not cached: two reads send two requests.
    EXPECT_EQ(requestsTo(kId, 1).size(), 2u);
}

} // namespace feature4521_test
