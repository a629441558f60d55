// The gesture feature 0x6501: the descriptor read chunk by chunk and parsed into the gesture table,
// the settings with their group transactions, and the decoding of notifications and of other
// programs' changes.

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature6501Gestures.h"
#include "devio/Source/Features/FeatureWire.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FeatureFixture.h"

namespace feature6501_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using Gestures = devio::Feature6501Gestures;
using Info = devio::IIFeature6501Gestures::GestureInfo;
using GestureId = devio::IIFeature6501Gestures::GestureId;
using EventType = devio::IIFeature6501Gestures::EventType;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

constexpr std::uint16_t kId = 0x6501;

// Each byte becomes a space and unpadded lowercase hex, so {0xAA, 0x05} prints " aa 5"; the event
// lines end with these bytes.
std::string bytes(const Bytes& data) {
    std::ostringstream out;
    for (const Byte b : data) {
        out << " " << std::hex << int{b};
    }
    return out.str();
}

// Records each GestureReport callback as one line in the EventLog, so the tests compare decoded
// packets and change events as ordered strings.
class GestureEvents : public devio::IIFeature6501Gestures::GestureReport {
public:
    void OnGesture(unsigned int g, GestureId id, EventType t) override { add("gesture", g, id, t, {}); }
    void OnGestureTriggerXY(unsigned int g, GestureId id, EventType t, int x, int y) override {
        add("xy", g, id, t, {x, y});
    }
    void OnGestureDxDy(unsigned int g, GestureId id, EventType t, int n, int a, int b, int c, int d) override {
        add("dxdy", g, id, t, {n, a, b, c, d});
    }
    void OnGestureFingerStart(unsigned int g, GestureId id, EventType t, int a, int b, int c, int d) override {
        add("start", g, id, t, {a, b, c, d});
    }
    void OnGestureFingerProgress(unsigned int g, GestureId id, EventType t, int n, int a, int b, int c, int d) override {
        add("progress", g, id, t, {n, a, b, c, d});
    }
    // Unknown report kinds keep their raw data bytes, printed in hex after the gesture index, id
    // and event type.
    void OnGestureUnknown(unsigned int g, GestureId id, EventType t, std::vector<Byte> data) override {
        log.add("unknown " + std::to_string(g) + " " + std::to_string(id) + " " + std::to_string(t) + bytes(data));
    }
    // swid is the value passed as the second argument of onUnexpectedResponse; the change tests
    // pass 3.
    void OnGestureEnabled(unsigned int swid, unsigned int g, bool on) override {
        log.add("enabled " + std::to_string(swid) + " " + std::to_string(g) + " " + std::to_string(on));
    }
    void OnGestureDiverted(unsigned int swid, unsigned int g, bool on) override {
        log.add("diverted " + std::to_string(swid) + " " + std::to_string(g) + " " + std::to_string(on));
    }
    void OnParamChange(unsigned int swid, unsigned int index, std::vector<Byte> value) override {
        log.add("param " + std::to_string(swid) + " " + std::to_string(index) + bytes(value));
    }
    testsupport::EventLog log;

private:
    // Line layout is the kind, gesture index, id, event type and then each value, e.g. "xy 0 1 2
    // 16 32".
    void add(const char* what, unsigned int g, GestureId id, EventType t, std::vector<int> values) {
        std::string line = std::string(what) + " " + std::to_string(g) + " " + std::to_string(id) + " " +
                           std::to_string(t);
        for (const int v : values) {
            line += ' ';
            line += std::to_string(v);
        }
        log.add(line);
    }
};

// A gesture as the tests compare it.
std::string summary(const Info& g) {
    // Caps are six 0/1 digits in the order can_enable, can_divert and flag bits 2 to 5, so
    // "011000" means divertible with bit 2 set. ei and di appear only when the matching capability
    // is set, type-3 params carry a "t3" suffix, and tasks are prefixed "6:" or "7:" by their type
    // flags.
    std::ostringstream out;
    out << "id " << g.gesture_id << " kind " << g.report_kind << " caps " << g.can_enable << g.can_divert
        << g.flag_bit2 << g.flag_bit3 << g.flag_bit4 << g.flag_bit5;
    if (g.can_enable) {
        out << " ei " << g.enable_index;
    }
    if (g.can_divert) {
        out << " di " << g.divert_index;
    }
    out << " aux " << g.aux_value << " specs";
    for (const auto& s : g.specs) {
        out << " " << s.id << "/" << s.width << "@" << s.index;
    }
    out << " params";
    for (const auto& p : g.params) {
        out << " " << p.id << "/" << p.width << "@" << p.index << (p.type3 ? "t3" : "");
    }
    out << " tasks";
    for (const auto& t : g.task_actions) {
        out << " " << (t.type6 ? "6:" : "") << (t.type7 ? "7:" : "") << t.value;
    }
    return out.str();
}

class Feature6501GesturesTest : public testsupport::FeatureFixture {
protected:
    // The feature on the simulated device, which serves `fields` (b0, b1 pairs) from the asked
    // position, eight a reply, with the end marker after the last; and spec, default and parameter
    // values by index.
    std::shared_ptr<Gestures> served(Bytes fields, std::map<int, Bytes> specs = {}, bool endless = false) {
        // The feature is listed on the simulated device so the lookup at the end can find it.
        listFeature(kId);
        sim->onFeature(kId, 0, [fields, endless](const testsupport::Report& request) {
            // The field position is the big-endian 16-bit value starting at the request's fifth
            // byte; a request at 0x0008 gets fields 8 onward.
            const std::size_t position = devio::wire::be16(Bytes(request.begin() + 4, request.end()), 0);
            Bytes reply;
            // Each field is two bytes, and a reply stops at 16 bytes, so a chunk holds at most
            // eight fields.
            for (std::size_t k = position; reply.size() < 16; ++k) {
                if (2 * k + 1 < fields.size()) {
                    reply.push_back(fields[2 * k]);
                    reply.push_back(fields[2 * k + 1]);
                } else if (endless) {
                    reply.insert(reply.end(), {0x05, 0x00}); // reserved fields, never an end
                } else {
                    reply.push_back(0x01);
                    break;
                }
            }
            return SimReply::ok(reply);
        });
        // Function 5 serves the spec bytes stored for the index in the request's fifth byte; an
        // index with no entry gets an empty reply.
        sim->onFeature(kId, 5, [specs](const testsupport::Report& request) {
            const auto found = specs.find(request.at(4));
            return SimReply::ok(found == specs.end() ? Bytes{} : found->second);
        });
        // Each of these functions replies with the one byte in bitsReply, read when the request
        // arrives, so a test can change the answer between calls.
        for (const std::uint8_t function : {1, 2, 3, 4, 6, 7, 8}) {
            sim->onFeature(kId, function, [this](const testsupport::Report&) { return SimReply::ok({bitsReply.load()}); });
        }
        // Null when the lookup fails; the tests assert on it and print errstring.
        auto found = std::dynamic_pointer_cast<Gestures>(feature<devio::IFeature6501Gestures>());
        if (found) {
            devio::IFeature6501Gestures& events_of = *found;
            events_of.manual_subscribe(&events, executor());
        }
        return found;
    }
    // Params of every request sent to one function of this feature, in send order.
    std::vector<Bytes> sent(int function) const {
        std::vector<Bytes> out;
        for (const auto& request : requestsTo(kId, function)) {
            out.push_back(paramsOf(request));
        }
        return out;
    }
    // When a device exists and the feature can be found, events is unsubscribed before the base
    // teardown runs.
    void TearDown() override {
        if (device) {
            if (auto found = feature<devio::IFeature6501Gestures>()) {
                found->manual_unsubscribe(&events);
            }
        }
        FeatureFixture::TearDown();
    }

    // Loaded inside the simulator handlers and stored by the tests, so it is atomic.
    std::atomic<Byte> bitsReply{0};
    GestureEvents events;
};

// Gestures for the settings: the index-width spec on level 0; gesture 0 (id 1) enables and
// diverts, with a widths and a leading-count spec; gesture 1 (id 10) diverts with its own widths
// spec; gesture 2 can do neither; gestures 3 to 12 enable only (at enable bits 1 to 10); gesture
// 13 (id 80, enable bit 11) has two parameters and a spec of width 0.
Bytes settingsDescriptor() {
    Bytes fields{0x41, 0x01, 0x04, 0x00, 0x42, 0x02, 0x42, 0x03, 0x83, 0x01, 0x42, 0x02, 0x82, 0x0A, 0x80, 0x04};
    for (int k = 0; k < 10; ++k) {
        fields.insert(fields.end(), {0x81, static_cast<Byte>(0x2C + k)});
    }
    fields.insert(fields.end(), {0x21, 0x07, 0x22, 0x08, 0x40, 0x09, 0x81, 0x50});
    return fields;
}
// Spec replies by index: the tests use index 0 as the index width, 1 and 2 for gesture 0, 3 for
// gesture 1's widths, and 4 as an empty spec.
const std::map<int, Bytes> kSettingsSpecs{{0, {0x08}}, {1, {0x08, 0x08}}, {2, {0x00, 0x00}}, {3, {0x08}}, {4, {}}};

TEST_F(Feature6501GesturesTest, DescriptorFieldsBuildTheGestureTable) {
    struct Case {
        const char* name;
        Bytes reply;
        std::vector<std::string> gestures;
    };
    // Each reply is the whole descriptor in one chunk ending in the end marker. The expected lines
    // are the gestures in table order; "a prefixed id" yields 300, which is 0x12C and too big for
    // one byte.
    const Case cases[] = {
        {"one divertible gesture", {0x86, 0x01, 0x01}, {"id 1 kind 2 caps 011000 di 0 aux 0 specs params tasks"}},
        {"a prefixed id", {0x02, 0x01, 0x81, 0x2C, 0x01}, {"id 300 kind 7 caps 100000 ei 0 aux 0 specs params tasks"}},
        {"level 0 is inherited before the gesture's own",
         {0x41, 0x01, 0x04, 0x00, 0x82, 0x05, 0x42, 0x03, 0x83, 0x06, 0x01},
         {"id 5 kind 7 caps 010000 di 0 aux 0 specs 1/1@0 params tasks",
          "id 6 kind 7 caps 110000 ei 0 di 1 aux 0 specs 1/1@0 3/2@1 params tasks"}},
        {"a pushed level is popped",
         {0x21, 0x07, 0x04, 0x02, 0x80, 0x04, 0x04, 0x03, 0x80, 0x04, 0x01},
         {"id 4 kind 2 caps 000000 aux 0 specs params 7/1@0 tasks", "id 4 kind 2 caps 000000 aux 0 specs params tasks"}},
        {"level 0 is never popped and the pending fields are dropped",
         {0x41, 0x01, 0x04, 0x03, 0x80, 0x5A, 0x01}, {"id 90 kind 3 caps 000000 aux 0 specs params tasks"}},
        {"level 0 emptied", {0x41, 0x01, 0x04, 0x00, 0x04, 0x01, 0x80, 0x14, 0x01},
         {"id 20 kind 4 caps 000000 aux 0 specs params tasks"}},
        {"aux, tasks, type-3 params, a reserved field",
         {0x03, 0x12, 0x65, 0x06, 0x02, 0x01, 0x71, 0x02, 0x31, 0x09, 0x05, 0x55, 0x80, 0x57, 0x01},
         {"id 87 kind 6 caps 000000 aux 18 specs params 9/1@0t3 tasks 6:1286 7:4354"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scripted device per case, so each case starts with no stored descriptor and an
        // empty request list.
        scriptedDevice.reset();
        auto feature = scripted<Gestures>(kId);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        std::vector<std::string> read;
        Info info;
        // Gestures are read at indices 0, 1, 2, and so on until the feature refuses, which must be
        // with NoMoreItems.
        while (feature->GetGestureInfo(static_cast<unsigned int>(read.size()), &info)) {
            read.push_back(summary(info));
        }
        EXPECT_EQ(devio::errcode, devio::ErrorCode::NoMoreItems);
        EXPECT_EQ(read, c.gestures);
        // The whole table comes from a single cached request at field 0.
        EXPECT_EQ(scriptedDevice->requests().size(), 1u);
        EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0x00}));
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
    }
}

TEST_F(Feature6501GesturesTest, ChunksAreAskedFromTheFirstUnreadFieldAndBadOnesFail) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        std::vector<Bytes> asked;
        devio::ErrorCode error; // of GetRawDescriptor(2)
        std::size_t stored;     // fields readable afterwards
    };
    // Eight fields fill one 16-byte reply, so reading field 8 needs a second chunk.
    const Bytes eight{0x41, 1, 0x41, 2, 0x41, 3, 0x41, 4, 0x41, 5, 0x41, 6, 0x41, 7, 0x41, 8};
    // A trailing 0x00 makes the feature ask again from the first unread field, here 0x0002, giving
    // three fields. A reply that starts with 0x00 fails as too short with nothing stored. An odd
    // trailing byte fails as invalid but keeps the two whole fields.
    const Case cases[] = {
        {"no data", {{0x00, 0x41, 0x01}}, {{0x00, 0x00}}, devio::ErrorCode::CommandResponseTooShort, 0},
        {"a continuation marker", {{0x41, 0x01, 0x41, 0x02, 0x00}, {0x41, 0x03, 0x01}}, {{0x00, 0x00}, {0x00, 0x02}},
         devio::ErrorCode::Success, 3},
        {"a field cut in half", {{0x41, 0x01, 0x41, 0x02, 0x41}}, {{0x00, 0x00}}, devio::ErrorCode::CommandResponseInvalid,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice.reset();
        auto feature = scripted<Gestures>(kId);
        for (const auto& reply : c.replies) {
            scriptedDevice->answerNext(ScriptedAnswer::payload(reply));
        }
        unsigned int field = 0;
        // Field 2 is asked for, and the call succeeds only in the case whose expected error is
        // Success.
        EXPECT_EQ(feature->GetRawDescriptor(2, &field), c.error == devio::ErrorCode::Success);
        if (c.error != devio::ErrorCode::Success) {
            EXPECT_EQ(devio::errcode, c.error);
        }
        std::vector<Bytes> asked;
        for (const auto& request : scriptedDevice->requests()) {
            asked.push_back(paramsOf(request.command));
        }
        EXPECT_EQ(asked, c.asked);
        // The last stored field must still be readable after a failure; with stored 0 the unsigned
        // index wraps and only the second operand counts.
        EXPECT_TRUE(feature->GetRawDescriptor(static_cast<unsigned int>(c.stored) - 1, &field) || c.stored == 0);
    }
    // The second chunk after eight fields starts at field 8; a null field asks nothing.
    scriptedDevice.reset();
    auto feature = scripted<Gestures>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload(eight));
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x41, 0x09, 0x01}));
    unsigned int field = 0;
    // Field 8 is 0x41 0x09, so field holds 0x4109, and the second chunk is asked from 0x0008.
    ASSERT_TRUE(feature->GetRawDescriptor(8, &field));
    EXPECT_EQ(field, 0x4109u);
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0x08}));
    // After sentinel(), recordUnchanged() checks that the null-pointer refusal left the error
    // record alone, and the count of 2 shows it sent nothing.
    sentinel();
    EXPECT_FALSE(feature->GetRawDescriptor(20, nullptr));
    EXPECT_TRUE(recordUnchanged());
    EXPECT_EQ(scriptedDevice->requests().size(), 2u);
}

TEST_F(Feature6501GesturesTest, RawFieldsAreReadOneGestureAtATimeUpToTheCap) {
    // Two gestures of three fields each, then reserved fields without end.
    auto feature = served({0x41, 0x01, 0x41, 0x02, 0x80, 0x01, 0x41, 0x03, 0x41, 0x04, 0x80, 0x02}, {}, true);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    unsigned int field = 0;
    // Field 5 lies in the first chunk, so one request at field 0 is enough.
    ASSERT_TRUE(feature->GetRawDescriptor(5, &field));
    EXPECT_EQ(field, 0x8002u);
    EXPECT_EQ(sent(0), (std::vector<Bytes>{{0x00, 0x00}}));

    // Gesture 2 never ends because reserved fields follow forever, so reading stops at the cap and
    // fails as invalid.
    EXPECT_FALSE(feature->GetGestureInfo(2, nullptr));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseInvalid);
    // A second attempt sends no further chunk requests, so the failure is remembered rather than
    // retried.
    const std::size_t asked = sent(0).size();
    EXPECT_FALSE(feature->GetGestureInfo(2, nullptr));
    EXPECT_EQ(sent(0).size(), asked);
    EXPECT_TRUE(feature->GetGestureInfo(1, nullptr));
    // The fields read before the cap stay readable; field 999 being the reserved 0x0500 shows at
    // least 1000 fields were stored.
    EXPECT_TRUE(feature->GetRawDescriptor(999, &field));
    EXPECT_EQ(field, 0x0500u);
}

TEST_F(Feature6501GesturesTest, EnableBitsAreAddressedByByteAndMask) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    bool enabled = false;
    // Gesture 13 sits at enable bit 11, which is byte 1 under mask 0x08 (11 = 8 + 3). So a reply
    // of 0x08 reads as enabled, 0xF7 as disabled, and both reads and writes carry byte 1 and mask
    // 0x08.
    bitsReply = 0x08;
    ASSERT_TRUE(feature->IsEnabled(13, &enabled, 0)) << devio::errstring();
    EXPECT_TRUE(enabled);
    bitsReply = 0xF7;
    ASSERT_TRUE(feature->IsEnabled(13, &enabled, 0));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(sent(1), (std::vector<Bytes>{{0x01, 0x01, 0x08}, {0x01, 0x01, 0x08}}));
    ASSERT_TRUE(feature->EnableNow(13, true));
    ASSERT_TRUE(feature->EnableNow(13, false));
    EXPECT_EQ(sent(2), (std::vector<Bytes>{{0x01, 0x01, 0x08, 0x08}, {0x01, 0x01, 0x08, 0x00}}));

    // Without the capability, or past the table: refused without traffic, in a group as soon as the
    // write is recorded, so that the group still closes.
    const unsigned int group = feature->GroupOpen();
    struct Case {
        const char* name;
        std::function<bool()> call;
        devio::ErrorCode error;
    };
    const Case cases[] = {
        {"read, no capability", [&] { return feature->IsEnabled(2, &enabled, 0); },
         devio::ErrorCode::NoCapability},
        {"read, past the table", [&] { return feature->IsEnabled(40, &enabled, 0); },
         devio::ErrorCode::NoMoreItems},
        {"enable in a group, no capability", [&] { return feature->Enable(2, true, group); },
         devio::ErrorCode::NoCapability},
        {"divert in a group, no capability", [&] { return feature->Divert(3, true, group); },
         devio::ErrorCode::NoCapability},
        {"enable in a group, past the table", [&] { return feature->Enable(40, true, group); },
         devio::ErrorCode::NoMoreItems},
        {"divert in a group, past the table", [&] { return feature->Divert(40, false, group); },
         devio::ErrorCode::NoMoreItems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sentinel();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(devio::errcode, c.error);
    }
    // The refusals sent nothing: the counts of reads and writes are unchanged, and there were no
    // divert writes (function 4) or spec reads (function 5).
    EXPECT_TRUE(feature->GroupClose(group)) << devio::errstring();
    EXPECT_EQ(sent(1).size(), 2u);
    EXPECT_EQ(sent(2).size(), 2u);
    EXPECT_TRUE(sent(4).empty());
    EXPECT_TRUE(sent(5).empty());
}

TEST_F(Feature6501GesturesTest, ValuesAreCutToTheirWidthAndSpecsComeFromTheResponseCache) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Reading gesture 13 first loads the whole table, so spec and parameter indices can be checked
    // against every gesture.
    ASSERT_TRUE(feature->GetGestureInfo(13, nullptr));
    // Preset to 0xEE to show the spec reply replaces the vector's content.
    Bytes value{0xEE};
    ASSERT_TRUE(feature->GetSpec(0, &value, 0));
    EXPECT_EQ(value, Bytes{0x08});
    // The repeated spec 0 read sends nothing, as sent(5) below shows; spec 4's empty reply leaves
    // value empty.
    ASSERT_TRUE(feature->GetSpec(0, &value, 0));
    ASSERT_TRUE(feature->GetSpec(4, &value, 0));
    EXPECT_TRUE(value.empty());
    EXPECT_EQ(sent(5), (std::vector<Bytes>{{0x00, 0xFF}, {0x04, 0xFF}}));
    // Spec 5 is refused with NoCapability and no request.
    EXPECT_FALSE(feature->GetSpec(5, &value, 0));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoCapability);

    // The one-byte reply 0x05 comes back widened to parameter 1's two bytes as 05 00. Both reads
    // send a request, so parameter reads are not cached the way specs are.
    bitsReply = 0x05;
    ASSERT_TRUE(feature->GetParam(1, &value, 0));
    ASSERT_TRUE(feature->GetParam(1, &value, 0));
    EXPECT_EQ(value, (Bytes{0x05, 0x00}));
    EXPECT_EQ(sent(7).size(), 2u);

    // A parameter write sends the index, then the value bytes, then 0xFF. A value of the wrong
    // size fails with WrongSize, and index 2 fails with NoCapability, neither sending anything.
    ASSERT_TRUE(feature->SetParamNow(1, {0x10, 0x20}));
    EXPECT_EQ(sent(8), (std::vector<Bytes>{{0x01, 0x10, 0x20, 0xFF}}));
    EXPECT_FALSE(feature->SetParamNow(1, {0x10}));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::WrongSize);
    EXPECT_FALSE(feature->SetParamNow(2, {0x10}));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoCapability);
    EXPECT_EQ(sent(8).size(), 1u);
}

TEST_F(Feature6501GesturesTest, GroupsCacheReadsAndSendRecordedWritesAtTheClose) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Handles start at 1 and rise by one per open; 7 was never opened, so it is rejected.
    const unsigned int group = feature->GroupOpen();
    EXPECT_EQ(group, 1u);
    EXPECT_EQ(feature->GroupOpen(), 2u);
    EXPECT_FALSE(feature->Enable(3, true, 7));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::InvalidGroupHandle);

    ASSERT_TRUE(feature->GetGestureInfo(13, nullptr));
    // Inside a group the enable is only recorded, and a read in the same group sees the recorded
    // value without a request to function 1.
    EXPECT_TRUE(feature->Enable(3, true, group));
    bool enabled = false;
    EXPECT_TRUE(feature->IsEnabled(3, &enabled, group));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(feature->SetParam(0, {0x42}, group));
    Bytes value;
    EXPECT_TRUE(feature->GetParam(0, &value, group));
    EXPECT_EQ(value, Bytes{0x42});
    // Parameter 1 is read into the group with one request before index 5 fails; afterwards the
    // group serves parameter 1 with no new request.
    EXPECT_FALSE(feature->GroupGetParam(group, {1, 5}));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoCapability);
    EXPECT_EQ(sent(7).size(), 1u); // param 1 read into the group, then the missing one
    EXPECT_TRUE(feature->GetParam(1, &value, group));
    EXPECT_EQ(sent(7).size(), 1u);
    EXPECT_TRUE(sent(2).empty());
    EXPECT_TRUE(sent(8).empty());

    // The close sends the recorded writes: gesture 3's enable bit 1 as byte 0, mask 0x02 and value
    // 0x02, and parameter 0 as 00 42 FF. After that the handle is invalid.
    ASSERT_TRUE(feature->GroupClose(group));
    EXPECT_EQ(sent(2), (std::vector<Bytes>{{0x00, 0x01, 0x02, 0x02}}));
    EXPECT_EQ(sent(8), (std::vector<Bytes>{{0x00, 0x42, 0xFF}}));
    EXPECT_FALSE(feature->GroupClose(group));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::InvalidGroupHandle);
}

TEST_F(Feature6501GesturesTest, AFailedCloseKeepsTheGroupOpenWithItsFailingSet) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    const unsigned int group = feature->GroupOpen();
    EXPECT_TRUE(feature->Enable(3, true, group));
    EXPECT_TRUE(feature->Enable(4, false, group));
    // The predicate passes the first request whose fourth byte has 2 in its high nibble and
    // matches the next one, so the first write succeeds and the second gets the error.
    sim->injectNext(SimFault::errorReport(0x05), 1, [first = true](const testsupport::Report& r) mutable {
        const bool second_write = (r.at(3) >> 4) == 2 && !first;
        first = first && (r.at(3) >> 4) != 2;
        return second_write;
    });
    // The failed close has sent both writes but keeps the group open, so the second close sends
    // both again, giving four.
    EXPECT_FALSE(feature->GroupClose(group));
    EXPECT_EQ(sent(2).size(), 2u);
    ASSERT_TRUE(feature->GroupClose(group));
    EXPECT_EQ(sent(2).size(), 4u); // both again
}

TEST_F(Feature6501GesturesTest, TheFirstDivertReadsTheLayoutOnceAndGroupsReadItAtTheClose) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // The first divert reads spec 0 (the index width) and gesture 0's specs 1 and 2, then sends
    // the divert write; the second divert reads no spec.
    ASSERT_TRUE(feature->DivertNow(0, true));
    EXPECT_EQ(sent(5), (std::vector<Bytes>{{0x00, 0xFF}, {0x01, 0xFF}, {0x02, 0xFF}}));
    EXPECT_EQ(sent(4), (std::vector<Bytes>{{0x00, 0x01, 0x01, 0x01}}));
    ASSERT_TRUE(feature->DivertNow(0, false));
    EXPECT_EQ(sent(5).size(), 3u);
    Info info;
    ASSERT_TRUE(feature->GetGestureInfo(0, &info));
    EXPECT_EQ(info.divert_field_widths, (Bytes{0x08, 0x08}));
    EXPECT_TRUE(info.widths_read);

    const unsigned int group = feature->GroupOpen();
    bool diverted = true;
    // Inside a group, asking about gesture 1 reads no layout; the close reads its widths spec,
    // index 3.
    EXPECT_TRUE(feature->IsDiverted(1, &diverted, group));
    EXPECT_EQ(sent(5).size(), 3u);
    ASSERT_TRUE(feature->GroupClose(group));
    EXPECT_EQ(sent(5).back(), (Bytes{0x03, 0xFF}));
    EXPECT_EQ(sent(5).size(), 4u);
}

TEST_F(Feature6501GesturesTest, AFailedLayoutReadIsAskedAgainAndPacketsWaitForIt) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Makes the next function-5 request for one spec index fail with an error report, while other
    // requests go through.
    const auto failSpecRead = [&](Byte index) {
        sim->injectNext(SimFault::errorReport(0x05), 1,
                        [is_spec_read = sim->featureCall(kId, 5), index](const testsupport::Report& r) {
                            return is_spec_read(r) && r.at(4) == index;
                        });
    };
    const Bytes packetForGesture1{0x23, 0x01, 0x10, 0x20};

    // With the index width missing the divert fails, and a packet for gesture 1 is not decoded at
    // all.
    failSpecRead(0); // the index width
    EXPECT_FALSE(feature->DivertNow(0, true));
    feature->onFeatureReport(0, packetForGesture1);
    EXPECT_TRUE(events.log.events().empty()) << "placed without the index width";

    // With the widths missing, widths_read stays false, the packet is still dropped, and no divert
    // write is sent.
    failSpecRead(3); // gesture 1's field widths, after the index width came
    EXPECT_FALSE(feature->DivertNow(1, true));
    Info info;
    ASSERT_TRUE(feature->GetGestureInfo(1, &info));
    EXPECT_FALSE(info.widths_read);
    feature->onFeatureReport(0, packetForGesture1);
    EXPECT_TRUE(events.log.events().empty()) << "decoded without the gesture's widths";
    EXPECT_TRUE(sent(4).empty());

    ASSERT_TRUE(feature->DivertNow(1, true)) << devio::errstring();
    // Each failed read is asked again on the next attempt: 0 fails, then 0 succeeds and 3 fails,
    // then 3 succeeds, giving the four requests.
    EXPECT_EQ(sent(5), (std::vector<Bytes>{{0x00, 0xFF}, {0x00, 0xFF}, {0x03, 0xFF}, {0x03, 0xFF}}));
    EXPECT_EQ(sent(4), (std::vector<Bytes>{{0x00, 0x01, 0x02, 0x02}}));
    feature->onFeatureReport(0, packetForGesture1);
    // Gesture 1's widths are 8 and 0: y is the variable-length number in the next four bits.
    EXPECT_EQ(events.log.events(), std::vector<std::string>{"xy 1 10 2 16 2"});
}

// Divertible gestures of every report kind, at divert bits 0 to 6 in table order: id 1 (xy, widths
// 8 8), 20 (dxdy, 8), 87 (dxdy, 8), 80 (dxdy, 8 8 8 with a leading count), 90 (fingers, 8 8 8 8),
// 300 (unknown) and 30 (dxdy, one field 40 bits wide).
class Feature6501DecodingTest : public Feature6501GesturesTest {
protected:
    // Spec 0 is the index width and specs 1 to 7 are the seven gestures' field widths in table
    // order; spec 5, used by gesture 300, holds 0 and 1.
    std::shared_ptr<Gestures> diverted() {
        const Bytes fields{0x41, 0x01, 0x04, 0x00, 0x42, 0x02, 0x82, 0x01, 0x41, 0x02, 0x82, 0x14, 0x41, 0x02,
                           0x82, 0x57, 0x43, 0x02, 0x42, 0x03, 0x82, 0x50, 0x44, 0x02, 0x82, 0x5A, 0x02, 0x01,
                           0x82, 0x2C, 0x41, 0x02, 0x82, 0x1E};
        const std::map<int, Bytes> specs{{0, {0x08}},       {1, {0x08, 0x08}},       {2, {0x08}},
                                         {3, {0x08}},       {4, {0x08, 0x08, 0x08}}, {5, {0x00, 0x01}},
                                         {6, {8, 8, 8, 8}}, {7, {40}}};
        auto feature = served(fields, specs);
        return feature;
    }
};

TEST_F(Feature6501DecodingTest, PacketsDecodeByTheGesturesReportKind) {
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"xy", {0x23, 0x00, 0x10, 0x20}, {"xy 0 1 2 16 32"}},
        {"dxdy, one width for both", {0x13, 0x01, 0xFF, 0x01}, {"dxdy 1 20 1 1 -1 1 0 0"}},
        {"dxdy, second value last", {0x13, 0x02, 0xFF, 0x01}, {"dxdy 2 87 1 1 -1 0 0 1"}},
        {"dxdy with a count", {0x14, 0x03, 0x02, 0xFE, 0x03}, {"dxdy 3 80 1 2 -2 0 3 0"}},
        {"finger start", {0x15, 0x04, 0x01, 0xFE, 0x03, 0x04}, {"start 4 90 1 1 -2 3 4"}},
        {"finger progress", {0x25, 0x04, 0x01, 0xFE, 0x03, 0x04}, {"progress 4 90 2 1 1 -2 3 4"}},
        {"unknown kind keeps every byte", {0x73, 0x05, 0xAA, 0xBB}, {"unknown 5 300 7 5 aa bb"}},
        {"a field wider than 32 bits", {0x12, 0x06, 0x01}, {}},
        {"an index past the divert bits", {0x11, 0x09}, {}},
        {"two packets", {0x23, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, 0x13, 0x01, 0xFF, 0x01},
         {"xy 0 1 2 16 32", "dxdy 1 20 1 1 -1 1 0 0"}},
        {"length 0", {0x20, 0x23, 0x00, 0x10, 0x20}, {}},
        {"a packet past the payload", {0x2F, 0x00, 0x10}, {}},
    };
    auto feature = diverted();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Before any divert the layouts are unread, so even a well-formed packet gives no event.
    feature->onFeatureReport(0, {0x23, 0x00, 0x10, 0x20});
    EXPECT_TRUE(events.log.events().empty()) << "decoded before the layout was read";
    // Diverting all seven gestures reads every layout the cases need.
    for (unsigned int g = 0; g < 7; ++g) {
        ASSERT_TRUE(feature->DivertNow(g, true)) << g << " " << devio::errstring();
    }
    // Captures the feature's trace text, where the skipped packets must leave their reasons.
    testsupport::DevioTraceCapture trace;
    // Cases where a packet is rejected give no event but leave a message in the trace: a 40-bit
    // field, gesture index 9, and length 0. In the xy case, 0x10 and 0x20 give x 16 and y 32.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        feature->onFeatureReport(0, c.payload);
        EXPECT_EQ(events.log.events(), c.events);
    }
    const std::string text = trace.text();
    EXPECT_NE(text.find("wider than 32 bits"), std::string::npos);
    EXPECT_NE(text.find("device sent dvi 9"), std::string::npos);
    EXPECT_NE(text.find("bad length 0"), std::string::npos);
}

TEST_F(Feature6501DecodingTest, FieldsReadMostSignificantBitFirst) {
    struct Case {
        const char* name;
        Bytes data;
        unsigned int width;
        int unsigned_value;
        int signed_value;
        unsigned int advance;
    };
    const Case cases[] = {
        {"varint", {0x92}, 0, 17, -9, 8},
        {"four bits", {0x92}, 4, 9, -7, 4},
        {"past the end reads zeros", {0xFF}, 16, 0xFF00, -256, 16},
        {"32 bits", {0x80, 0x00, 0x00, 0x01}, 32, static_cast<int>(0x80000001u), static_cast<int>(0x80000001u), 32},
        {"a varint that never ends inside 32 bits", Bytes(15, 0xFF), 0, static_cast<int>(0xFFFFFFFFu), 0, 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool is_signed : {false, true}) {
            Bytes data = c.data;
            unsigned int position = 0;
            // Reads one field at a bit position and advances it; width 0 takes the variable-length
            // form. With width 4, 0x92 starts with the bits 1001, which is 9 unsigned and 9 - 16 =
            // -7 signed.
            const int value = Gestures::decode_field(data, position, c.width, is_signed);
            // The never-ending variable-length case has no checked signed value, so only its
            // position is compared there.
            if (!is_signed || c.width != 0 || c.signed_value != 0) {
                EXPECT_EQ(value, is_signed ? c.signed_value : c.unsigned_value);
            }
            EXPECT_EQ(position, c.advance);
        }
    }
}

TEST_F(Feature6501GesturesTest, OtherProgramsWritesBecomeChangeEvents) {
    auto feature = served(settingsDescriptor(), kSettingsSpecs);
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Loading the whole table first lets bits and indices map to all fourteen gestures.
    ASSERT_TRUE(feature->GetGestureInfo(13, nullptr));
    struct Case {
        const char* name;
        unsigned int function;
        Bytes payload;
        std::vector<std::string> events;
    };
    // Enable bits 10 and 11 are gestures 12 and 13 of 12 bits; divert bits 0 and 1 gestures 0 and 1.
    const Case cases[] = {
        {"enable bits", 2, {0x01, 0x01, 0x0C, 0x04}, {"enabled 3 12 1", "enabled 3 13 0"}},
        {"bits past the list", 2, {0x01, 0x02, 0x18, 0x08, 0xFF, 0xFF}, {"enabled 3 13 1"}},
        {"divert bits", 4, {0x00, 0x01, 0x03, 0x01}, {"diverted 3 0 1", "diverted 3 1 0"}},
        {"no pairs", 4, {0x00, 0x00, 0x03, 0x01}, {}},
        {"a parameter write", 8, {0x00, 0xAA, 0xFF}, {"param 3 0 aa"}},
        {"two parameters", 8, {0x01, 0x10, 0x20, 0x00, 0xAA}, {"param 3 1 10 20", "param 3 0 aa"}},
        {"a value past the payload", 8, {0x01, 0x10}, {}},
        {"an enable read", 1, {0x01, 0x01, 0x0C, 0x04}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.log.clear();
        // The 3 passed here shows up as swid in every change event.
        feature->onUnexpectedResponse(c.function, 3, c.payload);
        EXPECT_EQ(events.log.events(), c.events);
    }
}

TEST_F(Feature6501DecodingTest, DivertedGesturesArriveFromTheDeviceEndToEnd) {
    auto feature = diverted();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    ASSERT_TRUE(feature->Divert(0, true, 0));
    // A divert outside any group (handle 0) reads only what gesture 0 needs: the index width and
    // its widths.
    EXPECT_EQ(sent(5).size(), 2u); // the index width and gesture 0's widths
    notify(kId, 0, {0x23, 0x00, 0x10, 0x20});
    // The divert change from another program and the notification arrive through the device, and
    // the two events come out in the same order, each under its own job name.
    otherProgramReply(kId, 4, {0x00, 0x01, 0x01, 0x00});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(events.log.events(), (std::vector<std::string>{"xy 0 1 2 16 32", "diverted 3 0 0"}));
    EXPECT_EQ(naming->names(), (std::vector<std::string>{"Feature6501Gestures::GestureReport::OnGestureTriggerXY",
                                                         "Feature6501Gestures::GestureReport::OnGestureDiverted"}));
}

TEST_F(Feature6501GesturesTest, NotificationsDecodeWhileTwoThreadsExtendTheTable) {
    Bytes fields{0x41, 0x01, 0x04, 0x00};
    // This builds 242 fields: two at the start, then 120 gestures of two fields each.
    for (int k = 0; k < 120; ++k) {
        fields.insert(fields.end(), {0x41, static_cast<Byte>(k), 0x82, 0x01});
    }
    auto feature = served(fields, {{0, {0x08}}});
    ASSERT_NE(feature, nullptr) << devio::errstring();
    // Diverting gesture 0 reads its layout first, so every notification below decodes during the
    // concurrent table reads.
    ASSERT_TRUE(feature->DivertNow(0, true));
    std::vector<unsigned int> handles[2];
    std::thread readers[2];
    for (int t = 0; t < 2; ++t) {
        readers[t] = std::thread([&, t] {
            // The threads read with strides of 7 and 8, extending the table at overlapping points
            // and opening groups as they go.
            for (unsigned int g = 0; g < 120; g += 7 + t) {
                EXPECT_TRUE(feature->GetGestureInfo(g, nullptr));
                handles[t].push_back(feature->GroupOpen());
            }
        });
    }
    for (int k = 0; k < 200; ++k) {
        feature->onFeatureReport(0, {0x23, 0x00, 0x10, 0x20});
    }
    for (auto& reader : readers) {
        reader.join();
    }
    unsigned int field = 0;
    // After the race every stored field must equal the served bytes, in order, with nothing past
    // field 241.
    for (unsigned int k = 0; 2 * k + 1 < fields.size(); ++k) {
        ASSERT_TRUE(feature->GetRawDescriptor(k, &field));
        ASSERT_EQ(field, static_cast<unsigned int>(fields[2 * k] << 8 | fields[2 * k + 1])) << k;
    }
    EXPECT_FALSE(feature->GetRawDescriptor(static_cast<unsigned int>(fields.size() / 2), &field));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoMoreItems);
    // Handles opened on both threads must all differ, and all 200 packets must have been decoded.
    std::set<unsigned int> unique(handles[0].begin(), handles[0].end());
    unique.insert(handles[1].begin(), handles[1].end());
    EXPECT_EQ(unique.size(), handles[0].size() + handles[1].size());
    EXPECT_EQ(events.log.count(), 200u);
}

} // namespace feature6501_test
