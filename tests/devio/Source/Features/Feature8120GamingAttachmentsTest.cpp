// Feature 0x8120: decoding of attachment lists with its two errors, the list reads, subscribing
// with its refusals, and change notifications that go out even when they do not decode.

#include "devio/Source/Features/Feature8120GamingAttachments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8120_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8120GamingAttachments;
using Id = devio::IIFeature8120GamingAttachments::AttachmentId;
using Ids = std::vector<Id>;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Tests for a gaming-attachments feature whose static decoder turns a count byte, followed by that
// many ids, into an id list. Both list reads and change notifications give the same results the
// decoder does, and subscribe applies the same 1-to-7 id rule before sending. The kLists table
// drives both the direct decoding test and the notification test, and expectOutcome compares the
// list and the error record against each row. A bad id, or a count larger than the bytes that
// follow, gives an empty list with an error code set.
constexpr int kId = 0x8120;

// Converts plain numbers to AttachmentId so expected lists can be written as literals.
Ids ids(std::initializer_list<unsigned int> values) {
    Ids out;
    for (const auto v : values) {
        out.push_back(static_cast<Id>(v));
    }
    return out;
}

// Keeps each list passed to onAttachmentChanged, in order.
class Recorder : public devio::IIFeature8120GamingAttachments::Report {
public:
    void onAttachmentChanged(const Ids& attachments) override { changes.add(attachments); }
    testsupport::Recorded<Ids> changes;
};

// One decoding case: the raw payload, the list it must decode to, and the error it must leave.
struct ListCase {
    const char* what;
    Bytes bytes;
    Ids result;
    ErrorCode code; // Success: the record is left alone
};

// The first byte is the id count, and ids may repeat. A failure drops the whole list, even the
// valid ids that come before the bad one.
const ListCase kLists[] = {
    {"three ids", {0x03, 0x01, 0x04, 0x07}, ids({1, 4, 7}), ErrorCode::Success},
    {"repeats kept", {0x03, 0x02, 0x02, 0x05}, ids({2, 2, 5}), ErrorCode::Success},
    {"none", {0x00}, {}, ErrorCode::Success},
    {"id out of range drops all", {0x02, 0x01, 0x08}, {}, ErrorCode::Hpp20InvalidArgument},
    {"id zero", {0x01, 0x00}, {}, ErrorCode::Hpp20InvalidArgument},
    {"count over the bytes", {0x03, 0x01, 0x02}, {}, ErrorCode::CommandResponseTooShort},
    {"empty", {}, {}, ErrorCode::CommandResponseTooShort},
};

class Feature8120GamingAttachmentsTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Feature8120GamingAttachments> attachments = scripted<Feature8120GamingAttachments>(kId);

    // On failure the error code must match and the system error must be 0; on success the record
    // marked by sentinel() before the call must still be unchanged.
    static void expectOutcome(const ListCase& c, const Ids& result) {
        EXPECT_EQ(result, c.result);
        if (c.code == ErrorCode::Success) {
            EXPECT_TRUE(recordUnchanged());
        } else {
            EXPECT_EQ(devio::errcode, c.code);
            EXPECT_EQ(devio::errcode_sys, 0u);
        }
    }
};

TEST_F(Feature8120GamingAttachmentsTest, ListsDecodeOrFailWithTheirCode) {
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.what);
        // The record is marked before each decode so a success can be shown not to touch it.
        sentinel();
        expectOutcome(c, Feature8120GamingAttachments::parseForAttachments(c.bytes));
    }
    // The id range is 1 to 7 inclusive; 0, 8 and -1 fall outside it.
    for (const int id : {1, 7}) {
        EXPECT_TRUE(Feature8120GamingAttachments::isValidAttachmentId(id));
    }
    for (const int id : {0, 8, -1}) {
        EXPECT_FALSE(Feature8120GamingAttachments::isValidAttachmentId(id));
    }
}

TEST_F(Feature8120GamingAttachmentsTest, BothReadsDecodeTheReplyAndAFailedOneIsEmpty) {
    using Read = Ids (Feature8120GamingAttachments::*)();
    // Each read is paired with its function number so one loop checks both: supportedAttachments
    // uses 0 and currentAttachments uses 1, neither with parameters.
    const std::pair<Read, int> reads[] = {{&Feature8120GamingAttachments::supportedAttachments, 0},
                                          {&Feature8120GamingAttachments::currentAttachments, 1}};
    for (const auto& [read, function] : reads) {
        SCOPED_TRACE(function);
        scriptedDevice->answerNext(ScriptedAnswer::payload({0x02, 0x03, 0x06}));
        EXPECT_EQ(((*attachments).*read)(), ids({3, 6}));
        EXPECT_EQ(lastScriptedFunction(), function);
        EXPECT_TRUE(lastScriptedParams().empty());
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
        // A count of 0x10 with only two ids behind it is too short, so the read returns an empty
        // list.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0x10, 0x01, 0x01}));
        EXPECT_TRUE(((*attachments).*read)().empty());
        EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        // A failed request also gives an empty list, with the device's error code left in errcode.
        scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20Busy));
        EXPECT_TRUE(((*attachments).*read)().empty());
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20Busy);
    }
}

TEST_F(Feature8120GamingAttachmentsTest, SubscribeSendsTheCountedListAndRefusesABadId) {
    struct Case {
        const char* what;
        Ids list;
        Bytes sent; // empty: refused
    };
    // subscribe sends the count and then the ids on function 2; any id outside 1 to 7 refuses the
    // whole list before a request is made.
    const Case cases[] = {
        {"two", ids({1, 3}), {0x02, 0x01, 0x03}},
        {"none", {}, {0x00}},
        {"one out of range", ids({2, 8}), {}},
        {"zero", ids({0}), {}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        const auto sent = scriptedDevice->requests().size();
        if (!c.sent.empty()) {
            scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        }
        sentinel();
        EXPECT_EQ(attachments->subscribe(c.list), !c.sent.empty());
        if (c.sent.empty()) {
            EXPECT_TRUE(recordUnchanged());
            EXPECT_EQ(scriptedDevice->requests().size(), sent);
            continue;
        }
        EXPECT_EQ(lastScriptedFunction(), 2);
        EXPECT_EQ(lastScriptedParams(), c.sent);
    }
    Ids one = ids({1});
    expectEachFailsOnceTheDeviceIsGone<Feature8120GamingAttachments>(
        attachments,
        {{"supportedAttachments", [](Feature8120GamingAttachments& f) { return !f.supportedAttachments().empty(); }},
         {"currentAttachments", [](Feature8120GamingAttachments& f) { return !f.currentAttachments().empty(); }},
         {"subscribe", [&one](Feature8120GamingAttachments& f) { return f.subscribe(one); }}});
}

// The scripted feature is subscribed directly, and onFeatureReport is called on this thread. The
// test reads the last recorded list and errcode right after each call, so a row that fails to
// decode must still deliver its empty list, with the error set on this thread.
TEST_F(Feature8120GamingAttachmentsTest, ChangesGoOutDecodedOrEmptyWithTheErrorOnTheDeliveringThread) {
    auto feature = attachments;
    Recorder recorder;
    std::static_pointer_cast<devio::IFeature8120GamingAttachments>(feature)->manual_subscribe(&recorder, executor());
    std::vector<Ids> expected;
    for (const auto& c : kLists) {
        SCOPED_TRACE(c.what);
        sentinel();
        feature->onFeatureReport(0, c.bytes);
        // An empty payload is the one row that delivers nothing.
        if (c.bytes.empty()) {
            EXPECT_TRUE(recordUnchanged()); // dropped before decoding
            continue;
        }
        expected.push_back(c.result);
        expectOutcome(c, recorder.changes.all().back());
    }
    // A function 1 report adds nothing, so the recorded lists are exactly those collected in the
    // loop.
    feature->onFeatureReport(1, {0x01, 0x01});
    EXPECT_EQ(recorder.changes.all(), expected);
}

TEST_F(Feature8120GamingAttachmentsTest, ChangeNotificationsFromTheDeviceReachTheSubscribers) {
    // Through a listed feature, function 0 with count 2 delivers {5, 6}, and function 1 is
    // ignored.
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8120GamingAttachments>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    notify(kId, 0, {0x02, 0x05, 0x06});
    notify(kId, 1, {0x01, 0x01});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.changes.all(), std::vector<Ids>{ids({5, 6})});
    EXPECT_EQ(naming->names(), std::vector<std::string>{"Feature8120GamingAttachments::Report::onAttachmentChanged"});
}

} // namespace feature8120_test
