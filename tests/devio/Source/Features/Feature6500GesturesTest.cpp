// Gestures 0x6500: the requests, and notifications split into packets of tap, scroll, swipe, zoom
// and rotate with the state that swipes, zooms and rotations keep.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature6500Gestures.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature6500_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature6500Gestures;
using Report = devio::IIFeature6500Gestures::Report;
using testsupport::joined;
using testsupport::kEngineFailure;
using testsupport::kRecordUnchanged;
using Row = testsupport::OperationRow<Feature6500Gestures>;

// Feature number used both to build the feature on the scripted device and to address the
// simulated device in the lookup test.
constexpr std::uint16_t kId = 0x6500;
// Expected job names, one per delivered callback: the swipe and zoom tests compare the executor's
// recorded names against these, so each delivery must be named after the Report method it ran.
constexpr const char* kSwipeJob = "Feature6500Gestures::Report::OnGestureSwipeEvent";
constexpr const char* kZoomJob = "Feature6500Gestures::Report::OnGestureZoomEvent";

// Turns each Report callback into one text line, kind first and then every argument joined, so a
// notification's deliveries compare as a vector of strings in call order.
struct Recorder : Report {
    void OnGestureScrollEvent(GestureId id, EventType type, int a, int b, int c) override {
        seen.push_back("scroll " + joined(id, type, a, b, c));
    }
    void OnGestureZoomEvent(GestureId id, EventType type, int a, int b, int start, int current) override {
        seen.push_back("zoom " + joined(id, type, a, b, start, current));
    }
    void OnGestureTapEvent(GestureId id, EventType type) override { seen.push_back("tap " + joined(id, type)); }
    void OnGestureSwipeEvent(GestureId id, EventType type, int dx, int dy, int c, Direction direction) override {
        seen.push_back("swipe " + joined(id, type, dx, dy, c, direction));
    }
    void OnGestureRotateEvent(GestureId id, EventType type, int a, int b, int start, int current) override {
        seen.push_back("rotate " + joined(id, type, a, b, start, current));
    }
    // Cleared by deliver before each notification, so it holds only that notification's events.
    std::vector<std::string> seen;
};

class Feature6500GesturesTest : public testsupport::FeatureFixture {
protected:
    // Each test gets a fresh feature on the scripted device, with the recorder subscribed through
    // the IFeature6500Gestures view on the fixture's executor before anything is delivered.
    void SetUp() override {
        gestures = scripted<Feature6500Gestures>(kId);
        devio::IFeature6500Gestures& events = *gestures;
        events.manual_subscribe(&recorder, executor());
    }

    // The events of one notification, with what it printed on standard output.
    std::vector<std::string> deliver(const Bytes& payload, std::string& printed) {
        // Clearing first keeps the events of earlier deliveries out of the result.
        recorder.seen.clear();
        // Standard output is captured around the report because the tests also compare what the
        // feature prints, such as the swipe-start lines and the line about a further packet.
        testing::internal::CaptureStdout();
        gestures->onFeatureReport(0, payload);
        printed = testing::internal::GetCapturedStdout();
        // The tests read the recorder right after onFeatureReport returns, so they rely on the
        // callbacks having run by then.
        return recorder.seen;
    }

    std::shared_ptr<Feature6500Gestures> gestures;
    Recorder recorder;
};

// Each row gives the scripted replies, the expected requests with their params and caching, the
// expected result, the text the lambda writes, and optionally the expected error or an unchanged
// error record.
TEST_F(Feature6500GesturesTest, RequestsAndTheirReplies) {
    // The reply 0x80 0x01 0x00 0x05 0x03 becomes "-32767 5 3": 0x8001 read as a signed 16-bit
    // value is -32767, 0x0005 is 5 and the last byte is 3; a four-byte reply fails and leaves all
    // three at 0.
    const auto id_info = [](Feature6500Gestures& f, std::string& out) {
        int id = 0, task = 0, flags = 0;
        const bool ok = f.GetGestureIDInfo(3, &id, &task, &flags);
        out = joined(id, task, flags);
        return ok;
    };
    const auto enabled = [](Feature6500Gestures& f, std::string& out) {
        // Starts at -5 so the row shows whether the reply was written into it.
        short e = -5;
        const bool ok = f.IsEnabled(0x7B02, &e);
        out = joined(e);
        return ok;
    };
    const auto param = [](Feature6500Gestures& f, std::string& out) {
        // The vector is preset to two bytes; the reply's bytes after the four echoed ones fill it
        // up to that size, so 0xAA 0xBB gives "2 170 187" with 0xCC dropped, and a lone 0xAA
        // leaves the second byte at 0.
        Bytes v{0, 0};
        const bool ok = f.GetGestureParam(0x0102, 0x0304, &v);
        out = joined(v.size(), v[0], v[1]);
        return ok;
    };
    // Worth noting in these rows: count and id info are cached while IsEnabled is not, IsEnabled
    // still sends its request with a null output, and Enable succeeds whatever bytes come back.
    const std::vector<Row> rows = {
        {"count", [](auto& f, std::string& out) {
             // Reply byte 0x09 gives a count of 9 from a request with no params.
             int count = -1;
             const bool ok = f.GetGestureCount(&count);
             out = joined(count);
             return ok;
         },
         {Bytes{0x09, 0, 0}}, {{0, {}, devio::Cached::Yes}}, true, "9"},
        {"count, null", [](auto& f, std::string&) { return f.GetGestureCount(nullptr); }, {}, {}, false, "",
         kRecordUnchanged},
        {"id info", id_info, {Bytes{0x80, 0x01, 0x00, 0x05, 0x03}}, {{1, {0x03, 0x00}, devio::Cached::Yes}}, true,
         "-32767 5 3"},
        {"id info, 4 bytes", id_info, {Bytes{1, 2, 3, 4}}, {{1, {0x03, 0x00}, devio::Cached::Yes}}, false, "0 0 0",
         ErrorCode::CommandResponseTooShort},
        {"id info, a null", [](auto& f, std::string&) {
             // A null flags pointer fails before any request: no reply is scripted, none is
             // expected, and the error record must stay as it was.
             int id = 0, task = 0;
             return f.GetGestureIDInfo(1, &id, &task, nullptr);
         },
         {}, {}, false, "", kRecordUnchanged},
        {"is enabled", enabled, {Bytes{0x7B, 0x02, 0x01}}, {{2, {0x7B, 0x02}}}, true, "1"},
        {"is enabled, null still asks", [](auto& f, std::string&) { return f.IsEnabled(0x7101, nullptr); },
         {Bytes{0, 0, 1}}, {{2, {0x71, 0x01}}}},
        {"enable", [](auto& f, std::string&) { return f.Enable(0x7101, 1); }, {Bytes{0xEE, 0xEE, 0xEE}},
         {{3, {0x71, 0x01, 0x01}}}},
        {"enable, engine failure", [](auto& f, std::string&) { return f.Enable(0x7101, 0); }, {std::nullopt},
         {{3, {0x71, 0x01, 0x00}}}, false, "", kEngineFailure},
        {"param into the vector", param, {Bytes{1, 2, 3, 4, 0xAA, 0xBB, 0xCC}}, {{4, {1, 2, 3, 4}}}, true,
         "2 170 187"},
        {"param, reply reaching one byte", param, {Bytes{1, 2, 3, 4, 0xAA}}, {{4, {1, 2, 3, 4}}}, true, "2 170 0"},
        {"single-value param is not supported", [](auto& f, std::string& out) {
             // The int overload returns Failure without sending anything, so value keeps its 7.
             int value = 7;
             const bool ok = f.GetGestureParam(1, 2, &value);
             out = joined(value);
             return ok;
         },
         {}, {}, false, "7", ErrorCode::Failure},
        {"set param is not supported", [](auto& f, std::string&) { return f.SetGestureParam(1, 2, 3); }, {}, {},
         false, "", ErrorCode::Failure},
    };
    // Runs every row against the scripted device and the feature built in SetUp.
    testsupport::runOperationRows(*scriptedDevice, *gestures, rows);
}

TEST_F(Feature6500GesturesTest, NotificationsSplitIntoPackets) {
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::string> seen;
        std::string printed;
    };
    // Printed once for a payload in which a second packet follows the first, as in the zoom and
    // unknown-id cases, and not when zero bytes follow.
    const std::string more = "additional uncompressed packet coming up!\n";
    // In these cases the third byte's high nibble matches the event type and its low nibble the
    // count of data bytes. Example: 7B 02 12 00 10 is zoom 31490 (0x7B02), type 1, start 16 and
    // current 16; then 7B 02 22 FF F0 adds -16, leaving current 0. An unknown id yields no event,
    // but the tap after it is still delivered.
    const Case cases[] = {
        {"two zoom packets", {0x7B, 0x02, 0x12, 0x00, 0x10, 0x7B, 0x02, 0x22, 0xFF, 0xF0, 0x00, 0, 0, 0, 0, 0},
         {"zoom 31490 1 0 0 16 16", "zoom 31490 2 0 0 16 0"}, more},
        {"tap alone", {0x71, 0x01, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"tap 28929 1"}, ""},
        {"unknown id skipped", {0x12, 0x34, 0x10, 0x71, 0x01, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"tap 28929 2"},
         more},
        {"scroll", {0x78, 0x01, 0x25, 0xFF, 0xFE, 0x00, 0x03, 0x09, 0, 0, 0, 0, 0, 0, 0, 0},
         {"scroll 30721 2 -2 3 9"}, ""},
        {"scroll end reads nothing", {0x78, 0x02, 0x35, 0xFF, 0xFE, 0x00, 0x03, 0x09, 0, 0, 0, 0, 0, 0, 0, 0},
         {"scroll 30722 3 0 0 0"}, ""},
        {"rotate start", {0x7C, 0x02, 0x12, 0xFF, 0xFB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"rotate 31746 1 0 0 -5 -5"}, ""},
        {"three bytes", {0x71, 0x01, 0x10}, {}, ""},
        {"length past the end of a direct payload", {0x71, 0x01, 0x1F, 0x00}, {}, ""},
    };
    // SCOPED_TRACE labels any failure with the case name, since all cases share one feature and
    // recorder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        EXPECT_EQ(deliver(c.payload, printed), c.seen);
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(Feature6500GesturesTest, SwipesKeepTheDirectionOfTheirStart) {
    struct Step {
        const char* name;
        Bytes payload;
        std::string seen;
        std::string printed;
    };
    // Swipe state outlives a delivery: before any start the direction is 0. Equal magnitudes (5,
    // -5) count as horizontal, giving 4. An end keeps 2 and reports zeros. The last step reuses 3
    // from the left start, whose id differs, so the direction kept is that of the latest start,
    // not a per-id one. In the one-byte step 0x21 has length 1, so 0x05 is dx's high byte, giving
    // 1280.
    const Step steps[] = {
        {"before any start", {0x79, 0x02, 0x25, 0x00, 0x01, 0x00, 0x01, 0x00}, "swipe 30978 2 1 1 0 0", ""},
        {"right: a tie is horizontal", {0x79, 0x02, 0x15, 0x00, 0x05, 0xFF, 0xFB, 0x00}, "swipe 30978 1 5 -5 0 4",
         "=> starting a right swipe\n"},
        {"down", {0x79, 0x03, 0x15, 0x00, 0x03, 0xFF, 0xF9, 0x07}, "swipe 30979 1 3 -7 7 2",
         "=> starting a down swipe\n"},
        {"end keeps the direction", {0x79, 0x03, 0x35, 0x00, 0x03, 0xFF, 0xF9, 0x07}, "swipe 30979 3 0 0 0 2", ""},
        {"up", {0x7A, 0x41, 0x15, 0x00, 0x00, 0x00, 0x02, 0x00}, "swipe 31297 1 0 2 0 1", "=> starting an up swipe\n"},
        {"left", {0x79, 0x04, 0x15, 0x80, 0x00, 0x7F, 0xFF, 0x00}, "swipe 30980 1 -32768 32767 0 3",
         "=> starting a left swipe\n"},
        {"one data byte: the rest reads zero", {0x79, 0x02, 0x21, 0x05}, "swipe 30978 2 1280 0 0 3", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        std::string printed;
        EXPECT_EQ(deliver(step.payload, printed), std::vector<std::string>{step.seen});
        EXPECT_EQ(printed, step.printed);
    }
    // One name is recorded per delivery, so the count equals the number of steps.
    const auto names = naming->names();
    EXPECT_EQ(names, std::vector<std::string>(std::size(steps), kSwipeJob));
}

// With no start seen, the start is 0 and the update of 4 is added to a current of 0, giving 4.
TEST_F(Feature6500GesturesTest, ZoomUpdatesBeforeAnyStartAddToZero) {
    std::string printed;
    EXPECT_EQ(deliver({0x7B, 0x02, 0x22, 0x00, 0x04}, printed), std::vector<std::string>{"zoom 31490 2 0 0 0 4"});
    EXPECT_EQ(naming->names(), std::vector<std::string>{kZoomJob});
}

TEST_F(Feature6500GesturesTest, FoundByLookupAndCountAndIdInfoComeFromTheCache) {
    // Two reads of the count cost one request, so the count reply is cached when the feature is
    // found through the device lookup.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature6500Gestures>(kId, 0, {0x04}, [](auto& f) {
                  int count = 0;
                  return f.GetGestureCount(&count) && count == 4;
              }),
              1u);
    // Handlers for function 1 (id info) and function 2 (IsEnabled) let the lookup path be checked
    // for which replies are cached.
    sim->onFeature(kId, 1, [](const testsupport::Report&) { return testsupport::SimReply::ok({0x71, 0x01, 0, 1, 2}); });
    sim->onFeature(kId, 2, [](const testsupport::Report&) { return testsupport::SimReply::ok({0x71, 0x01, 1}); });
    auto found = feature<devio::IFeature6500Gestures>();
    int id = 0, task = 0, flags = 0;
    ASSERT_TRUE(found->GetGestureIDInfo(0, &id, &task, &flags));
    ASSERT_TRUE(found->GetGestureIDInfo(0, &id, &task, &flags));
    // The id info is cached, so two reads send one request, while IsEnabled below sends one
    // request per call.
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
    ASSERT_TRUE(found->IsEnabled(0x7101, nullptr));
    ASSERT_TRUE(found->IsEnabled(0x7101, nullptr));
    EXPECT_EQ(requestsTo(kId, 2).size(), 2u);

    // A separate subscriber on the looked-up feature shows a device notification reaching the
    // Report callbacks through the full delivery path, not just through onFeatureReport.
    Recorder through_device;
    found->manual_subscribe(&through_device, executor());
    notify(kId, 0, {0x71, 0x01, 0x10});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(through_device.seen, std::vector<std::string>{"tap 28929 1"});
}

} // namespace feature6500_test
