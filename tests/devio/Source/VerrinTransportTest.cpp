// The Verrin++ transport frame, both ways.

#include "devio/Source/VerrinTransport.h"

#include "tests/devio/Source/FramingFixture.h"

namespace devio::test {
namespace verrin_transport_test {

using VerrinTransportTest = FramingFixture;

// One framing case: the transport's prefix and length switch, the report given to it, and the
// bytes expected on the other side.
struct Frame {
    const char* what;
    std::vector<Byte> prefix;
    bool with_length;
    std::vector<Byte> in;
    std::vector<Byte> out;
};

// Pads head with body bytes of 0x33, giving a body too long for a one-byte length to count
// exactly.
std::vector<Byte> report_with_body(std::vector<Byte> head, std::size_t body) {
    head.resize(head.size() + body, 0x33);
    return head;
}

TEST_F(VerrinTransportTest, WritesTheDeviceFrameInPlaceOfTheDeviceIndex) {
    // The device index byte 0xFF gives way to the prefix and then, when with_length is set, to a
    // byte counting the bytes after the index: 4 in the first case. With 300 such bytes, the
    // length byte is 300 mod 256 = 44 = 0x2C.
    const Frame cases[] = {
        {"prefix and length", {0xA1, 0xA2}, true, {0x11, 0xFF, 0x00, 0x0E, 0x1A, 0x00},
         {0x11, 0xA1, 0xA2, 0x04, 0x00, 0x0E, 0x1A, 0x00}},
        {"length only", {}, true, {0x11, 0xFF, 0x00, 0x1A}, {0x11, 0x02, 0x00, 0x1A}},
        {"prefix only", {0xA1}, false, {0x11, 0xFF, 0x00, 0x1A}, {0x11, 0xA1, 0x00, 0x1A}},
        {"no body", {0xA1}, true, {0x11, 0xFF}, {0x11, 0xA1, 0x00}},
        {"length modulo 256", {}, true, report_with_body({0x11, 0xFF}, 300),
         report_with_body({0x11, 0x2C}, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first keeps the silence faults of earlier cases from piling up in the shared
        // simulator.
        sim->clearFaults();
        sim->injectFromNowOn(testsupport::SimFault::silence());
        const auto before = sim->requests().size();
        auto transport = std::make_shared<VerrinTransport>(hardware, c.prefix, c.with_length);
        EXPECT_EQ(outcome(transport->write(c.in, true)), ErrorCode::Success);
        // Exactly one frame per report: the transport does not split.
        ASSERT_EQ(sim->requests().size(), before + 1);
        EXPECT_EQ(hex(sim->requests().back()), hex(c.out));
    }
}

TEST_F(VerrinTransportTest, RefusesAReportWithoutADeviceIndex) {
    auto transport = std::make_shared<VerrinTransport>(hardware, std::vector<Byte>{0xA1}, true);
    // An empty report, and one holding only the report id, have no device index to replace.
    for (const auto& report : {std::vector<Byte>{}, std::vector<Byte>{0x11}}) {
        SCOPED_TRACE(report.size());
        EXPECT_EQ(outcome(transport->write(report, true)), ErrorCode::WriteTooShort);
        EXPECT_EQ(errcode, ErrorCode::WriteTooShort);
    }
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(VerrinTransportTest, HandsUpTheDeviceFrameAsAVeryLongReportWithItsNumbersKept) {
    // Reading undoes the frame: report id 0x20 comes up as 0x12 with the index 0xFF restored, and
    // the prefix's width is skipped without its bytes being checked. The length byte decides how
    // many bytes follow: 3 cuts off DD EE, 4 with only one byte present pads with three zeros, and
    // 0 drops the trailing 01. {0x20, 0xB1} has two bytes, where the report id, two prefix bytes
    // and the length byte need four, so it passes up unchanged.
    const Frame cases[] = {
        {"prefix and length", {0xB1, 0xB2}, true, {0x20, 0xB1, 0xB2, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE},
         {0x12, 0xFF, 0xAA, 0xBB, 0xCC}},
        {"prefix bytes are not compared", {0xB1}, false, {0x20, 0x77, 0x01, 0x02}, {0x12, 0xFF, 0x01, 0x02}},
        {"length past the body fills with zeros", {0xB1}, true, {0x20, 0xB1, 0x04, 0x01},
         {0x12, 0xFF, 0x01, 0x00, 0x00, 0x00}},
        {"length zero", {}, true, {0x20, 0x00, 0x01}, {0x12, 0xFF}},
        {"too short for the frame", {0xB1, 0xB2}, true, {0x20, 0xB1}, {0x20, 0xB1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        auto transport = std::make_shared<VerrinTransport>(hardware, c.prefix, c.with_length);
        recorder.listen(transport, true);
        feed({c.in});
        // The size passed with onRead is the incoming frame's length, not the rewritten report's:
        // 9 in the first case.
        EXPECT_EQ(reads(), (std::vector<std::string>{"onRead " + hex(c.out) + " " + std::to_string(c.in.size())}));
    }
}

} // namespace verrin_transport_test
} // namespace devio::test
