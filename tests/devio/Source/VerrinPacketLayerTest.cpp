// The Verrin++ packet layer: splitting written reports, reassembling read packets.

#include "devio/Source/VerrinPacketLayer.h"

#include "devio/Source/VerrinTransport.h"
#include "tests/devio/Source/FramingFixture.h"

namespace devio::test {
namespace verrin_packet_layer_test {

using VerrinPacketLayerTest = FramingFixture;
using Bytes = std::vector<Byte>;

// Two header bytes (0x11 0xFF when writing, 0x12 0xFF when reading) are copied to the front of
// each packet, and the control byte follows them at index kHeader.
constexpr unsigned int kHeader = 2;

// Appends count bytes valued 0, 1, 2, ... to head; the Byte cast wraps the values at 256.
Bytes numbered(Bytes head, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        head.push_back(static_cast<Byte>(i));
    }
    return head;
}

// One splitting case: a report written to a layer made with packet_size, and the packets the
// simulator must receive, in order.
struct Split {
    const char* what;
    unsigned int packet_size;
    Bytes report;
    std::vector<Bytes> packets;
};

TEST_F(VerrinPacketLayerTest, SplitsAReportIntoNumberedPackets) {
    // After the header, each packet carries a control byte (sequence << 1) | more and then up to
    // packet_size - 1 report bytes. In "three packets", the 10 bytes after the header go out as 4,
    // 4 and 2, with control bytes 0x01, 0x03 (sequence 1, more) and 0x04 (sequence 2, last). A
    // report that holds only the header still makes one packet, with control byte 0x00.
    const Split cases[] = {
        {"three packets", 5, {0x11, 0xFF, 0x00, 0x1E, 1, 2, 3, 4, 5, 6, 7, 8},
         {{0x11, 0xFF, 0x01, 0x00, 0x1E, 1, 2}, {0x11, 0xFF, 0x03, 3, 4, 5, 6}, {0x11, 0xFF, 0x04, 7, 8}}},
        {"fits in one", 20, {0x10, 0xFF, 0x00, 0x1E, 0, 0, 0}, {{0x10, 0xFF, 0x00, 0x00, 0x1E, 0, 0, 0}}},
        {"exactly one packet's worth", 5, {0x11, 0xFF, 1, 2, 3, 4}, {{0x11, 0xFF, 0x00, 1, 2, 3, 4}}},
        {"one byte more", 5, {0x11, 0xFF, 1, 2, 3, 4, 5}, {{0x11, 0xFF, 0x01, 1, 2, 3, 4}, {0x11, 0xFF, 0x02, 5}}},
        {"header only", 5, {0x11, 0xFF}, {{0x11, 0xFF, 0x00}}},
        {"largest packet size", 0xFFFFFFFFu, {0x11, 0xFF, 1, 2, 3}, {{0x11, 0xFF, 0x00, 1, 2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests from earlier cases stay in the simulator, so each case checks only the ones it
        // added.
        const auto before = sim->requests().size();
        auto layer = std::make_shared<VerrinPacketLayer>(hardware, c.packet_size, kHeader);
        EXPECT_EQ(outcome(layer->write(c.report, true)), ErrorCode::Success);
        const auto requests = sim->requests();
        // ASSERT rather than EXPECT, so the loop below never indexes past the recorded requests.
        ASSERT_EQ(requests.size(), before + c.packets.size());
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            EXPECT_EQ(hex(requests[before + i]), hex(c.packets[i])) << "packet " << i;
        }
    }
}

TEST_F(VerrinPacketLayerTest, SequenceNumbersWrapAfter128Packets) {
    constexpr std::size_t kPackets = 130;
    // Packet size 2 leaves one report byte per packet, so 130 bytes make 130 packets, enough to
    // run the 7-bit sequence past 127.
    auto layer = std::make_shared<VerrinPacketLayer>(hardware, 2, kHeader);
    EXPECT_EQ(outcome(layer->write(numbered({0x11, 0xFF}, kPackets), true)), ErrorCode::Success);
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), kPackets);
    for (std::size_t i = 0; i < kPackets; ++i) {
        const bool more = i + 1 < kPackets;
        // Packet 127 gets (127 << 1) | 1 = 0xFF. Packet 128 starts again at sequence 0 with 0x01,
        // and the last, packet 129, gets 0x02.
        EXPECT_EQ(requests[i][kHeader], static_cast<Byte>(((i % 128) << 1) | (more ? 1 : 0))) << "packet " << i;
    }
}

TEST_F(VerrinPacketLayerTest, AFailedPacketFailsTheReportAndStopsTheRest) {
    // Packet size 3 leaves two report bytes per packet, so the six bytes after the header go out
    // in three packets with control bytes 0x01, 0x03 and 0x04.
    auto layer = std::make_shared<VerrinPacketLayer>(hardware, 3, kHeader);
    // A single write error, matched only by the second packet's control byte 0x03.
    sim->injectNext(testsupport::SimFault::writeError(), 1,
                    [](const testsupport::Report& packet) { return packet[kHeader] == 0x03; });
    EXPECT_EQ(outcome(layer->write({0x11, 0xFF, 1, 2, 3, 4, 5, 6}, true)), ErrorCode::WriteError);
    // The simulator still records the failed second packet, and the third is never sent.
    EXPECT_EQ(sim->requests().size(), 2u);
}

TEST_F(VerrinPacketLayerTest, RefusesWritesItCannotFrame) {
    struct Refusal {
        const char* what;
        unsigned int packet_size;
        Bytes report;
        ErrorCode code;
    };
    // Packet sizes 0 and 1 leave no room for a report byte after the control byte and give
    // Failure. A report shorter than the two-byte header gives WriteTooShort.
    const Refusal cases[] = {
        {"packet size 0", 0, {0x11, 0xFF, 1}, ErrorCode::Failure},
        {"packet size 1", 1, {0x11, 0xFF, 1}, ErrorCode::Failure},
        {"shorter than the header", 20, {0x11}, ErrorCode::WriteTooShort},
        {"empty", 20, {}, ErrorCode::WriteTooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = std::make_shared<VerrinPacketLayer>(hardware, c.packet_size, kHeader);
        EXPECT_EQ(outcome(layer->write(c.report, true)), c.code);
        // The same code must also be left in errcode.
        EXPECT_EQ(errcode, c.code);
    }
    // Checked once, after all cases: no refused write reached the hardware.
    EXPECT_TRUE(sim->requests().empty());
}

// One reading case: the packets fed in, in order, and the messages the layer must hand up; an
// empty list means no message.
struct Assembly {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<Bytes> messages;
};

TEST_F(VerrinPacketLayerTest, ReassemblesPacketsIntoOneMessage) {
    // A message is the header followed by each packet's bytes after its control byte. Control 0x07
    // (sequence 3) arriving while sequence 2 is due is dropped, and the message goes on. Control
    // 0x00 starts the message afresh. A report of only the header has no control byte: it is
    // passed up as it is and drops the partial message, so the following sequence-1 packet has no
    // start and is ignored.
    const Assembly cases[] = {
        {"in order", {{0x12, 0xFF, 0x01, 0x00, 0x1E, 1, 2}, {0x12, 0xFF, 0x03, 3, 4, 5, 6}, {0x12, 0xFF, 0x04, 7, 8}},
         {{0x12, 0xFF, 0x00, 0x1E, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"a wrong sequence is ignored, the right one continues",
         {{0x12, 0xFF, 0x01, 1}, {0x12, 0xFF, 0x03, 2}, {0x12, 0xFF, 0x07, 9}, {0x12, 0xFF, 0x04, 3}},
         {{0x12, 0xFF, 1, 2, 3}}},
        {"sequence 0 restarts the message", {{0x12, 0xFF, 0x01, 1}, {0x12, 0xFF, 0x00, 2}}, {{0x12, 0xFF, 2}}},
        {"a later packet without a first is ignored", {{0x12, 0xFF, 0x02, 1}}, {}},
        {"header and control byte only", {{0x12, 0xFF, 0x00}}, {{0x12, 0xFF}}},
        {"a report without control byte passes and resets", {{0x12, 0xFF, 0x01, 1}, {0x12, 0xFF}, {0x12, 0xFF, 0x02, 2}},
         {{0x12, 0xFF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder outlives the cases, so it is cleared before each one; the layer is made new
        // each time, so no partial message carries over.
        recorder.clear();
        auto layer = std::make_shared<VerrinPacketLayer>(hardware, 5, kHeader);
        recorder.listen(layer, true);
        feed(c.packets);
        std::vector<std::string> expected;
        for (const auto& message : c.messages) {
            // The size in each onRead is the reassembled message's own length, for example 12 in
            // the "in order" case.
            expected.push_back("onRead " + hex(message) + " " + std::to_string(message.size()));
        }
        EXPECT_EQ(reads(), expected);
    }
}

TEST_F(VerrinPacketLayerTest, AFastDisconnectDropsThePartialMessage) {
    auto layer = std::make_shared<VerrinPacketLayer>(hardware, 5, kHeader);
    recorder.listen(layer, true);
    // Sequence 0 with the more bit set leaves a partial message waiting.
    feed({{0x12, 0xFF, 0x01, 1}});
    // A fast disconnect and reconnect between the two packets must throw away the held first
    // packet.
    sim->disconnect(true);
    sim->reconnect(true);
    hardware->open();
    // Waits for the reopened connection before feeding, so the second packet reaches a connected
    // layer.
    ASSERT_TRUE(testsupport::eventually([&] { return recorder.count("onConnect") == 1; }));
    // Sequence 1, last: with the first packet dropped, it has no start and yields no message.
    feed({{0x12, 0xFF, 0x02, 2}});
    EXPECT_EQ(recorder.count("onFastDisconnect"), 1u);
    EXPECT_TRUE(reads().empty());
}

TEST_F(VerrinPacketLayerTest, OverTheTransportPacketsTravelInTheDeviceFrame) {
    // The transport replaces the byte after the report id with prefix 0xA1 and a length byte, and
    // the layer above it splits reports as before.
    auto transport = std::make_shared<VerrinTransport>(hardware, Bytes{0xA1}, true);
    auto layer = std::make_shared<VerrinPacketLayer>(transport, 5, kHeader);
    recorder.listen(layer, true);
    EXPECT_EQ(outcome(layer->write({0x11, 0xFF, 0x00, 0x1E, 1, 2, 3, 4, 5}, true)), ErrorCode::Success);
    // The first packet, 11 FF 01 00 1E 01 02, has five bytes after the header, so its frame
    // carries length 05. The second, 11 FF 02 03 04 05, carries length 04.
    EXPECT_EQ(written(), (std::vector<std::string>{"11 a1 05 01 00 1e 01 02", "11 a1 04 02 03 04 05"}));
    // Incoming frames use report id 0x20. The transport turns each back into 12 FF plus the bytes
    // its length counts, and the layer joins the two packets into one 7-byte message.
    feed({{0x20, 0xA1, 0x05, 0x01, 0x00, 0x1E, 1, 2}, {0x20, 0xA1, 0x02, 0x02, 3}});
    EXPECT_EQ(reads(), (std::vector<std::string>{"onRead 12 ff 00 1e 01 02 03 7"}));
}

} // namespace verrin_packet_layer_test
} // namespace devio::test
