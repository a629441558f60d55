// Hosts information, feature 0x1815: the summary, one host's record, descriptor, name chunks and OS
// version with their minimum lengths, the writes, and the whole-name read with its 20-entry cache.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1815HostsInfos.h"
#include "support/FeatureFixture.h"

namespace feature1815_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x1815;

// Copies each character of the text as one byte.
Bytes text_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A chunk answer: host and byte index, then the name bytes.
Bytes chunk(Byte host, Byte at, const std::string& text) {
    // The chunk layout is the host at byte 0, the byte index at byte 1 and the name bytes from
    // byte 2 onward.
    Bytes payload(2 + text.size());
    payload[0] = host;
    payload[1] = at;
    std::copy(text.begin(), text.end(), payload.begin() + 2);
    return payload;
}

// A host record naming the host to read and the name's length.
Bytes host_record(Byte host, Byte length) {
    // Byte 0 names the host whose name chunks are then read, and byte 4 gives the name's length;
    // the remaining bytes are filler.
    return {host, 1, 0, 0, length, 0};
}

class Feature1815HostsInfosTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::Feature1815HostsInfos> hosts = scripted<devio::Feature1815HostsInfos>(kId);

    // Queues the answer for the next scripted request.
    void answer(Bytes payload) { scriptedDevice->answerNext(ScriptedAnswer::payload(std::move(payload))); }
    // Counts every request sent so far, so the tests can show that a call sent nothing.
    std::size_t sent() const { return scriptedDevice->requests().size(); }
};

struct ShortReplyCase {
    const char* operation;
    // The smallest answer payload the call accepts; one byte fewer must fail.
    std::size_t minimum;
    std::function<bool(devio::Feature1815HostsInfos&)> call;
};

TEST_F(Feature1815HostsInfosTest, RepliesBelowEachMinimumFailAsTooShortWithoutOutput) {
    short out = 77;
    int mask = 77;
    unsigned int version = 77;
    Bytes bytes{0x77};
    // The minimums are 4 for the summary, 6 for a host record, 16 for a descriptor, 2 for a name
    // chunk and 7 for the OS version.
    const ShortReplyCase cases[] = {
        {"GetFeatureInfos", 4, [&](auto& f) { return f.GetFeatureInfos(&mask, &out, &out); }},
        {"GetHostInfos", 6, [&](auto& f) { return f.GetHostInfos(1, &out, &out, &out, &out, &out, &out); }},
        {"GetHostDescriptor", 16, [&](auto& f) { return f.GetHostDescriptor(1, 0, &bytes); }},
        {"GetHostFriendlyName chunk", 2,
         [&](auto& f) { return f.GetHostFriendlyName(short{1}, short{0}, &bytes); }},
        {"GetHostOSVersion", 7,
         [&](auto& f) { return f.GetHostOSVersion(1, &out, &out, &version, &version, &version); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        answer(Bytes(c.minimum - 1, 0x11));
        sentinel();
        EXPECT_FALSE(c.call(*hosts));
        EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        // The engine itself refuses answers under three payload bytes.
        answer(Bytes(std::max<std::size_t>(c.minimum, 3), 0x11));
        EXPECT_TRUE(c.call(*hosts)) << devio::errstring();
    }
    EXPECT_EQ(bytes, Bytes{0x11}); // the chunk is the answer from byte 2 on
}

TEST_F(Feature1815HostsInfosTest, ValuesComeOutAsTheDeviceSentThem) {
    // The mask is read from bytes 0 and 1 high byte first, 0x8001, which comes out as the int
    // -32767 while the trace prints 32769; byte 2 gives the host count 3 and byte 3 the current
    // host 1.
    answer({0x80, 0x01, 0x03, 0x01});
    int mask = 0;
    short nb = 0;
    short current = 0;
    testsupport::DevioTraceCapture traces(2);
    ASSERT_TRUE(hosts->GetFeatureInfos(&mask, &nb, &current));
    EXPECT_EQ(mask, -32767);
    EXPECT_EQ(nb, 3);
    EXPECT_EQ(current, 1);
    EXPECT_NE(traces.text().find("*capabilityMask = 32769"), std::string::npos);

    // The host is sent as the one parameter byte; the answer gives host 1, type 2, major 0x0A,
    // then minor 0x0102 = 258 and patch 0x0304 = 772, each read from two bytes high byte first.
    answer({0x01, 0x02, 0x0A, 0x01, 0x02, 0x03, 0x04});
    short host = 0;
    short type = 0;
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int patch = 0;
    ASSERT_TRUE(hosts->GetHostOSVersion(4, &host, &type, &major, &minor, &patch));
    EXPECT_EQ(lastScriptedParams(), Bytes{4});
    EXPECT_EQ((std::vector<unsigned int>{unsigned(host), unsigned(type), major, minor, patch}),
              (std::vector<unsigned int>{1, 2, 10, 258, 772}));

    Bytes descriptor;
    answer(Bytes(18, 0x5A));
    // Both arguments go out as their low bytes, 0x03 and 0x07, and all 18 answer bytes are
    // returned, beyond the 16-byte minimum.
    ASSERT_TRUE(hosts->GetHostDescriptor(0x0103, 0x0207, &descriptor));
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x03, 0x07}));
    EXPECT_EQ(descriptor, Bytes(18, 0x5A));
}

struct WriteCase {
    const char* operation;
    std::function<bool(devio::Feature1815HostsInfos&)> call;
    int function;
    Bytes params;
};

TEST_F(Feature1815HostsInfosTest, WritesSendTheirParametersAndReadNothing) {
    // A 20-byte name is sent as host 2, index 9 and only its first 14 bytes.
    Bytes block{2, 9};
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    block.insert(block.end(), twenty.begin(), twenty.begin() + 14);
    // A 2-byte name is sent as host 1, index 0 and "xy", zero-padded to 16 parameter bytes.
    Bytes padded{1, 0, 'x', 'y'};
    padded.resize(16, 0);
    // The functions are 8 for the OS version, 4 for a name chunk, 5 for moving and 6 for deleting;
    // MoveHost sends 0x0102 as its low byte 2, and DeleteHost sends -1 as 0xFF.
    const WriteCase cases[] = {
        {"SetHostOSVersion",
         [](auto& f) { return f.SetHostOSVersion(1, 2, 0x0A, 0x0102, 0x0304); },
         8,
         {1, 2, 0x0A, 1, 2, 3, 4}},
        {"SetHostFriendlyName 20 bytes",
         [&](auto& f) { return f.SetHostFriendlyName(2, 9, text_bytes(twenty)); }, 4, block},
        {"SetHostFriendlyName 2 bytes", [](auto& f) { return f.SetHostFriendlyName(1, 0, text_bytes("xy")); },
         4, padded},
        {"MoveHost", [](auto& f) { return f.MoveHost(0x0102, 3); }, 5, {2, 3}},
        {"DeleteHost", [](auto& f) { return f.DeleteHost(-1); }, 6, {0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        answer({0, 0, 0});
        EXPECT_TRUE(c.call(*hosts)) << devio::errstring();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.params);
    }
    const auto before = sent();
    // An empty name is refused with Hpp20InvalidArgument before any request goes out.
    EXPECT_FALSE(hosts->SetHostFriendlyName(1, 0, {}));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    EXPECT_EQ(sent(), before);
}

TEST_F(Feature1815HostsInfosTest, WholeNameIsReadInChunksFromTheHostTheRecordNamesAndCached) {
    // Host 2's record names host 5; 20 bytes in chunks of 14.
    answer(host_record(5, 20));
    answer(chunk(5, 0, "Study desktop "));
    answer(chunk(5, 14, "PC tail-filler"));
    testsupport::DevioTraceCapture traces(2);
    std::string name;
    ASSERT_TRUE(hosts->GetHostFriendlyName(2, &name, true)) << devio::errstring();
    // The second chunk brings 14 bytes, but only 6 are still needed for the length of 20, so the
    // name ends with "PC tai".
    EXPECT_EQ(name, "Study desktop PC tai");
    const auto requests = scriptedDevice->requests();
    ASSERT_EQ(requests.size(), 3u);
    // First the record of host 2 is read, then chunks of host 5 at index 0 and at 14, each index
    // advancing by the bytes the previous chunk gave.
    EXPECT_EQ(paramsOf(requests[0].command), Bytes{2});
    EXPECT_EQ(paramsOf(requests[1].command), (Bytes{5, 0}));
    EXPECT_EQ(paramsOf(requests[2].command), (Bytes{5, 14}));
    // The name never reaches the trace.
    const auto text = traces.text();
    // The trace shows the placeholder in place of the name.
    EXPECT_NE(text.find("hostIndex = 2,  *name = <hostname>"), std::string::npos);
    EXPECT_EQ(text.find("Study"), std::string::npos);

    // From the cache: nothing sent; without it: read again.
    ASSERT_TRUE(hosts->GetHostFriendlyName(2, &name, true));
    EXPECT_EQ(sent(), 3u);
    answer(host_record(5, 3));
    answer(chunk(5, 0, "Lab"));
    // Passing false skips the cache, reads the name again and stores "Lab" in its place.
    ASSERT_TRUE(hosts->GetHostFriendlyName(2, &name, false));
    EXPECT_EQ(name, "Lab");
    // Writes leave the cache alone.
    answer({0, 0, 0});
    ASSERT_TRUE(hosts->SetHostFriendlyName(2, 0, text_bytes("New")));
    ASSERT_TRUE(hosts->GetHostFriendlyName(2, &name, true));
    EXPECT_EQ(name, "Lab");
}

TEST_F(Feature1815HostsInfosTest, WholeNameReadEdges) {
    std::string name = "old";
    // Outside the cache's 20 entries: nothing sent, record untouched.
    for (const short index : {short{20}, short{-1}}) {
        sentinel();
        EXPECT_FALSE(hosts->GetHostFriendlyName(index, &name, true));
        EXPECT_TRUE(recordUnchanged());
    }
    EXPECT_EQ(sent(), 0u);

    // Length 0: no chunk, an empty valid name.
    answer(host_record(19, 0));
    ASSERT_TRUE(hosts->GetHostFriendlyName(19, &name, true));
    EXPECT_EQ(name, "");
    EXPECT_EQ(sent(), 1u);

    // A failed chunk after a good one: the next read starts over, keeping nothing of it.
    answer(host_record(1, 20));
    answer(chunk(1, 0, "AAAAAAAAAAAAAA"));
    // The second chunk fails; its code passes through, and the next read sends the record request
    // again rather than reusing the 14 bytes already received.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20OutOfRange));
    EXPECT_FALSE(hosts->GetHostFriendlyName(1, &name, true));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20OutOfRange);
    answer(host_record(1, 4));
    answer(chunk(1, 0, "BBBB"));
    ASSERT_TRUE(hosts->GetHostFriendlyName(1, &name, true));
    EXPECT_EQ(name, "BBBB");

    // A chunk reply too short to carry a name byte fails the whole read with a reason.
    answer(host_record(3, 4));
    // A chunk answer of only the two header bytes fails the read with CommandResponseTooShort.
    answer({3, 0});
    EXPECT_FALSE(hosts->GetHostFriendlyName(3, &name, true));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
}

} // namespace feature1815_test
