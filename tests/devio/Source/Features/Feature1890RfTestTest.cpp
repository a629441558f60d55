// RF test modes and LED test mode: channel and power checks before the device is marked configured,
// request layouts, and the five-byte LED list.

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1890RfTest.h"
#include "devio/Source/Features/Feature18A1LEDState.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1890_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using LEDList = devio::IFeature18A1LEDState::LEDList;
using testsupport::ScriptedCase;

class Feature1890RfTestTest : public testsupport::ScriptedFeatureFixture {
protected:
    // Each call builds the RF test feature through the fixture's scripted helper with number
    // 0x1890, so each case lambda asks for it when the case runs.
    std::shared_ptr<devio::Feature1890RfTest> rf() { return scripted<devio::Feature1890RfTest>(0x1890); }
    // Same for the LED state feature, number 0x18A1, used only by the LED list test below.
    std::shared_ptr<devio::Feature18A1LEDState> leds() {
        return scripted<devio::Feature18A1LEDState>(0x18A1);
    }
};

// Each row runs one request and checks two things: whether the device's configuration count rose
// by exactly one, and which error text, if any, it left in the trace.
TEST_F(Feature1890RfTestTest, ModesAreCheckedConfiguredAndSent) {
    struct Case {
        ScriptedCase request;
        const char* line; // the one error line, or none
        bool configures;  // the device is asked to be configured
    };
    // Three zero bytes serve as the successful reply for every mode that returns nothing.
    const Bytes ok{0, 0, 0};
    // Both texts are matched verbatim against the trace, so any change to the wording in the
    // feature must be made here too.
    const char* const channel = "Invalid channel, it should be: 0 < channel < 78";
    const char* const power = "Invalid power, 0x10 should never be used";
    // Filled by the periodic message row: the reply 0x12, 0x34 must come back as 0x1234, so the
    // first two reply bytes are read big-endian.
    unsigned int result = 0;
    // Positions within a request appear to be: name, scripted replies, call, expected result,
    // expected error, function number, expected parameter bytes, and a check. For example,
    // RFTxCW(1, 2, 0x0304, 5, 6) must send 1, 2, 3, 4, 5, 6, with the 16-bit argument high byte
    // first. Channels 0, 78 and 79 are refused, as is 300, whose low byte 44 would pass, so the
    // whole value is checked. Refused rows script no reply and do not configure. The failed row
    // still configures, so configuration comes before the send.
    const Case cases[] = {
        {{"channel 1",
          {ok},
          [&] { return rf()->RFTxCW(1, 2, 0x0304, 5, 6); },
          true,
          {},
          1,
          {1, 2, 3, 4, 5, 6}},
         nullptr,
         true},
        {{"channel 77",
          {ok},
          [&] { return rf()->RFRxContinuous(77, 2, 0x0304, 5, 6); },
          true,
          {},
          2,
          {77, 2, 3, 4, 5, 6}},
         nullptr,
         true},
        {{"channel 0", {}, [&] { return rf()->RFTxCW(0, 2, 3, 4, 5); }, false}, channel, false},
        {{"channel 78", {}, [&] { return rf()->RFTxCW(78, 2, 3, 4, 5); }, false}, channel, false},
        {{"channel 79", {}, [&] { return rf()->RFTxCW(79, 2, 3, 4, 5); }, false}, channel, false},
        {{"channel 300, whose low byte would pass", {}, [&] { return rf()->RFTxCW(300, 2, 3, 4, 5); }, false},
         channel,
         false},
        {{"power 0x10", {}, [&] { return rf()->RFTxCW(10, 0x10, 3, 4, 5); }, false}, power, false},
        {{"both sweep channels out: the lower one told",
          {},
          [&] { return rf()->SetRfRxContinuousSweep(100, 100, 2, 3, 4, 5, 6); },
          false},
         "Invalid channelMin, it should be: 0 < channelMin < 78",
         false},
        {{"upper sweep channel out", {}, [&] { return rf()->SetRfTxCWSweep(5, 78, 2, 3, 4, 5, 6); }, false},
         "Invalid channelmax, it should be: 0 < channelmax < 78",
         false},
        {{"a sweep downwards goes out unchanged",
          {ok},
          [&] { return rf()->SetRfTxCWSweep(40, 5, 2, 3, 4, 5, 0x0607); },
          true,
          {},
          3,
          {40, 5, 2, 3, 4, 5, 6, 7}},
         nullptr,
         true},
        {{"reception sweep",
          {ok},
          [&] { return rf()->SetRfRxContinuousSweep(1, 2, 3, 4, 5, 6, 0x0708); },
          true,
          {},
          4,
          {1, 2, 3, 4, 5, 6, 7, 8}},
         nullptr,
         true},
        {{"periodic messages",
          {Bytes{0x12, 0x34, 0x00}},
          [&] { return rf()->RFSendPeriodicMsg(0x01020304, 5, 6, 7, 8, 9, 0x0A0B, 12, 13, result); },
          true,
          {},
          0,
          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
          [&] { EXPECT_EQ(result, 0x1234u); }},
         nullptr,
         true},
        {{"periodic messages without acknowledgement",
          {ok},
          [&] { return rf()->RFSendPeriodicMsgNoAck(0x01020304, 5, 6, 7, 8, 9, 0x0A0B, 12, 13); },
          true,
          {},
          5,
          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
         nullptr,
         true},
        {{"periodic reception",
          {ok},
          [&] { return rf()->RFReceivePeriodicMsg(0x01020304, 5, 6, 7, 8, 0x090A, 11); },
          true,
          {},
          6,
          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
         nullptr,
         true},
        {{"a failed request",
          {std::nullopt},
          [&] { return rf()->RFTxCW(1, 2, 3, 4, 5); },
          false,
          ErrorCode::NoResponse,
          1,
          {1, 2, 0, 3, 4, 5}},
         "sendFeatureCommand failed",
         true},
    };
    // The trace is read once, at the end: each line is counted against the rows that expect it.
    testsupport::DevioTraceCapture trace;
    // Each error text maps to the number of rows that expect it, because the same text is expected
    // by several rows.
    std::map<std::string, std::size_t> expected_lines;
    std::size_t expected_total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.name);
        // The count is read before each row, so the check is the change made by that row alone.
        const int configurations = scriptedDevice->configurations();
        run(c.request);
        // A row that fails validation must not configure the device. A row that passes validation
        // configures once, even if the send then fails.
        EXPECT_EQ(scriptedDevice->configurations(), configurations + (c.configures ? 1 : 0));
        if (c.line) {
            ++expected_lines[c.line];
            ++expected_total;
        }
    }
    const std::string text = trace.text();
    // Every trace line with this tag must be one of the expected error lines. This rules out extra
    // traced lines from any row.
    EXPECT_EQ(occurrences(text, "\t0\t-Feature1890RfTest-"), expected_total);
    for (const auto& [line, count] : expected_lines) {
        // Each text must appear exactly as often as the rows that name it. The streamed line says
        // which text is off.
        EXPECT_EQ(occurrences(text, line), count) << line;
    }
}

// When the device refuses configuration, the mode fails and traces the refusal. No replies are
// scripted for the send.
TEST_F(Feature1890RfTestTest, AModeIsNotSentWhenTheDeviceCannotBeConfigured) {
    testsupport::DevioTraceCapture trace;
    scriptedDevice->refuseConfiguration();
    run({"configuration refused", {}, [&] { return rf()->RFTxCW(1, 2, 3, 4, 5); }, false});
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

// Group A's six flags and group B's 24 flags travel in five bytes. For example, A[0], B[0] and
// B[23] become 0x01, 0x00, 0x01, 0x00, 0x80: bit 0 of byte 0 holds A[0], bit 0 of byte 2 holds
// B[0], and bit 7 of byte 4 holds B[23].
TEST_F(Feature1890RfTestTest, LEDListsTravelInFiveBytes) {
    LEDList list;
    list.groupA[0] = true;
    list.groupB[0] = true;
    list.groupB[23] = true;
    // The read target starts as a copy with three flags set, so each read must visibly replace
    // them.
    LEDList read = list;
    // The rows share the read list and run in order. The last row depends on the state left by the
    // test mode read.
    const ScriptedCase cases[] = {
        {"test mode set",
         {Bytes{0, 0, 0}},
         [&] { return leds()->SetLEDTestMode(list); },
         true,
         {},
         2,
         {0x01, 0x00, 0x01, 0x00, 0x80}},
        {"list: only group A's six bits",
         {Bytes{0xFF, 0xFF, 0x00, 0x00, 0x00}},
         [&] { return leds()->GetLEDList(read); },
         true,
         {},
         0,
         {},
         [&] {
             // From 0xFF, 0xFF only six group A bits are taken. The second byte, 0xFF, leaves
             // group B all false, and B[0] and B[23] from the copy are cleared.
             EXPECT_EQ(read.groupA, (std::array<bool, 6>{true, true, true, true, true, true}));
             EXPECT_EQ(read.groupB, (std::array<bool, 24>{}));
         }},
        {"test mode read",
         {Bytes{0x00, 0x00, 0x00, 0x01, 0x80}},
         [&] { return leds()->GetLEDTestMode(read); },
         true,
         {},
         1,
         {},
         [&] {
             EXPECT_EQ(read.groupA, (std::array<bool, 6>{}));
             // 0x01 in byte 3 sets B[8], and 0x80 in byte 4 sets B[23].
             EXPECT_TRUE(read.groupB[8]);
             EXPECT_TRUE(read.groupB[23]);
             // Exactly two flags means no other bit of the reply leaked into group B.
             EXPECT_EQ(std::count(read.groupB.begin(), read.groupB.end(), true), 2);
         }},
        {"four bytes leave the list as it was",
         {Bytes{0xFF, 0x00, 0xFF, 0xFF}},
         [&] { return leds()->GetLEDList(read); },
         false,
         ErrorCode::CommandResponseTooShort,
         0,
         {},
         [&] { EXPECT_EQ(std::count(read.groupB.begin(), read.groupB.end(), true), 2); }},
    };
    testsupport::DevioTraceCapture trace;
    for (const auto& c : cases) {
        run(c);
    }
    // No line tagged with the LED feature may be traced, not even for the four-byte reply refused
    // in the last row.
    EXPECT_EQ(trace.text().find("-Feature18A1LEDState-"), std::string::npos);
}

} // namespace feature1890_test
