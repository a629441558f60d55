// The crown: zero-extended records, the configured mark before SetMode, turns and other programs'
// mode changes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4600Crown.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4600_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4600Crown;
using Crown = devio::IIFeature4600Crown;
using testsupport::joined;
using testsupport::kEngineFailure;
using testsupport::kRecordUnchanged;
using Row = testsupport::OperationRow<Feature4600Crown>;

// Tests the crown feature's records, its configured mark and its events. GetInfo reads function 0
// with Cached::Yes and GetMode reads function 1 uncached; both read missing reply bytes as zero.
// SetMode sends the low byte of each of the five mode fields on function 2. On success it copies
// the device's answer into the caller's record; on failure it leaves the record alone. The device
// is configured before sending, only once across both SetMode rows. A null record fails with no
// request sent.
constexpr std::uint16_t kId = 0x4600;

// Joins the five mode fields in order, so a row can compare a whole record as one string.
std::string text(const Crown::CrownMode& m) { return joined(m.mode0, m.mode1, m.mode2, m.mode3, m.mode4); }

struct Recorder : Crown::CrownEvent {
    void onCrownEvent(Crown::CrownEventData d) override {
        seen.push_back("crown " + joined(d.kind, d.delta0, d.delta1, d.value, d.counter));
    }
    void onModeChanged(unsigned int swid, Crown::CrownMode mode) override {
        seen.push_back("mode " + joined(swid) + " " + text(mode));
    }
    std::vector<std::string> seen;
};

class Feature4600CrownTest : public testsupport::FeatureFixture {};

TEST_F(Feature4600CrownTest, ShortRepliesReadAsZerosAndSetModeKeepsTheAnswer) {
    const auto info = [](Feature4600Crown& f, std::string& out) {
        Crown::CrownInfo i;
        // 77 shows that a short reply zeroes value1 rather than leaving it alone.
        i.value1 = 77;
        const bool ok = f.GetInfo(&i);
        // Caps 0 to 5 come from bits 0 to 5 of byte 0, and caps 6 to 9 from bits 0 to 3 of byte 1.
        // value0 and value1 are big-endian bytes 2-3 and 4-5. So 0xC1, 0xF2 sets only cap0 and
        // cap7, and 0x12 with nothing after it gives value0 = 0x1200 = 4608 and value1 = 0.
        out = joined(i.cap0, i.cap1, i.cap2, i.cap3, i.cap4, i.cap5, i.cap6, i.cap7, i.cap8, i.cap9, i.value0, i.value1);
        return ok;
    };
    const auto set = [](Feature4600Crown& f, std::string& out) {
        // 0x1FF goes out as 0xFF; the failure row expects 511 back, which shows the record was not
        // touched.
        Crown::CrownMode mode{1, 2, 0x1FF, 4, 5};
        const bool ok = f.SetMode(&mode);
        out = text(mode);
        return ok;
    };
    const Crown::CrownMode held{9, 9, 9, 9, 9};
    const std::vector<Row> rows = {
        {"info from three bytes", info, {Bytes{0x3F, 0x0F, 0x12}}, {{0, {}, devio::Cached::Yes}}, true,
         "1 1 1 1 1 1 1 1 1 1 4608 0"},
        {"info, high bits ignored", info, {Bytes{0xC1, 0xF2, 0x00, 0x01, 0x02, 0x03}}, {{0, {}, devio::Cached::Yes}},
         true, "1 0 0 0 0 0 0 1 0 0 1 515"},
        {"mode", [](auto& f, std::string& out) {
             Crown::CrownMode m;
             const bool ok = f.GetMode(&m);
             out = text(m);
             return ok;
         },
         {Bytes{1, 2, 0xFF}}, {{1, {}}}, true, "1 2 255 0 0"},
        {"set sends low bytes, keeps the answer", set, {Bytes{7, 6, 5, 4, 3}}, {{2, {1, 2, 0xFF, 4, 5}}}, true,
         "7 6 5 4 3"},
        {"set, engine failure", set, {std::nullopt}, {{2, {1, 2, 0xFF, 4, 5}}}, false, "1 2 511 4 5",
         kEngineFailure},
        {"null info", [](auto& f, std::string&) { return f.GetInfo(nullptr); }, {}, {}, false, "", kRecordUnchanged},
        {"null mode", [](auto& f, std::string&) { return f.GetMode(nullptr); }, {}, {}, false, "", kRecordUnchanged},
        {"set, null mode", [](auto& f, std::string&) { return f.SetMode(nullptr); }, {}, {}, false, "",
         kRecordUnchanged},
    };
    auto feature = scripted<Feature4600Crown>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
    // Both SetMode rows together configure the device once, so the mark persists once it is set.
    EXPECT_EQ(scriptedDevice->configurations(), 1);

    // Clearing the mark makes the next SetMode configure again. With that refused, SetMode fails,
    // keeps the held record and sends nothing, so the count stays at the five requests the rows
    // made.
    feature->clear_configured();
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::DeviceRemoved));
    Crown::CrownMode mode = held;
    EXPECT_FALSE(feature->SetMode(&mode));
    EXPECT_EQ(text(mode), text(held));
    EXPECT_EQ(scriptedDevice->requests().size(), 5u);
}

TEST_F(Feature4600CrownTest, TurnsAndOtherProgramsModeChangesAreReported) {
    auto feature = scripted<Feature4600Crown>(kId);
    Recorder recorder;
    devio::IFeature4600Crown& events = *feature;
    events.manual_subscribe(&recorder, executor());
    // Byte 0 gives kind 5, and 0xFE reads signed as delta0 = -2. Then delta1 is 2 and value is 1,
    // and bytes 14-15 form the big-endian counter 0x1234 = 4660.
    Bytes turn(16, 0);
    turn[0] = 0x05;
    turn[1] = 0xFE;
    turn[2] = 0x02;
    turn[3] = 0x01;
    turn[14] = 0x12;
    turn[15] = 0x34;
    const char* crown_job = "Feature4600Crown::CrownEvent::onCrownEvent";
    // Other event indexes and a 15-byte turn report nothing. A function 2 reply from software id 3
    // becomes onModeChanged, but its function 1 reply does not.
    testsupport::runReportRows(*feature, recorder, *naming,
                               {
                                   {"turn", 0, std::nullopt, turn, {"crown 5 -2 2 1 4660"}, crown_job},
                                   {"event 1", 1, std::nullopt, turn, {}, crown_job},
                                   {"15 bytes", 0, std::nullopt, Bytes(15, 1), {}, crown_job},
                                   {"mode set by another program", 2, 3u, {1, 2, 3, 4, 5}, {"mode 3 1 2 3 4 5"},
                                    "Feature4600Crown::CrownEvent::onModeChanged"},
                                   {"another program's GetMode", 1, 3u, {1, 2, 3, 4, 5}, {}, ""},
                               });
}

TEST_F(Feature4600CrownTest, FoundByLookupAndInfoComesFromTheCacheTheSecondTime) {
    // GetInfo is cached, so two reads cost one request.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4600Crown>(kId, 0, {0x01}, [](auto& f) {
                  Crown::CrownInfo info;
                  return f.GetInfo(&info) && info.cap0;
              }),
              1u);
    // GetMode is not cached: two calls make two requests to function 1.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::ok({0x01}); });
    auto found = feature<devio::IFeature4600Crown>();
    Crown::CrownMode mode;
    ASSERT_TRUE(found->GetMode(&mode));
    ASSERT_TRUE(found->GetMode(&mode));
    EXPECT_EQ(requestsTo(kId, 1).size(), 2u);
}

} // namespace feature4600_test
