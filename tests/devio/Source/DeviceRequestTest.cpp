/*
 * Checks how DeviceRequest handles a single command. It covers which reports count as that
 * command's response, how error reports become error codes, how a recorded error and a response
 * combine into a result, and how the request's future is fulfilled by start_continuation. It also
 * covers the request's cache flag, response padding and payloads, rewriting of the software id,
 * its what() text, hiding of sensitive parameter bytes, and ping requests derived from it. Each
 * test builds fresh requests through make_request and reads the outcome either from the request or
 * from the errcode and errcode_sys values that result() sets.
 */
#include "devio/Source/DeviceRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devio/Source/DevioException.h"
#include "support/DevioTraceCapture.h"

namespace devio {
namespace device_request_test {

using Bytes = std::vector<Byte>;

// Defaults give a HID++ 2.0 request that is not cached, has no options and no match indexes. It
// returns a shared_ptr because start_continuation is handed the request's own owning pointer.
std::shared_ptr<DeviceRequest> make_request(const Bytes& command, std::vector<unsigned int> match = {},
                                            FeatureProtocol protocol = FeatureProtocol::Hpp20,
                                            Cached cached = Cached::No,
                                            RequestOptions options = RequestOptions::None) {
    // The constructor takes cached before match, unlike this helper's parameter order.
    return std::make_shared<DeviceRequest>(command, cached, std::move(match), protocol, options);
}

// A HID++ 2.0 command to feature index 5, function 1, software id 0xA, with three parameters.
const Bytes kCommand{0x10, 0xFF, 0x05, 0x1A, 0x11, 0x22, 0x33};

// One row of the matching table; match lists payload indexes (counted from byte 4) whose bytes
// must also agree between command and report.
struct MatchCase {
    const char* name;
    Bytes command;
    std::vector<unsigned int> match;
    Bytes report;
    bool matches;
};

// The rows show the rules. Byte 0 is never compared (0x10 against 0x11 still matches), bytes 1 to
// 3 must agree, and a missing byte counts as 0. With match {1}, command byte 5 (0x22) must equal
// report byte 5. A HID++ 2.0 error report (byte 2 0xFF, bytes 3 and 4 echoing the command's bytes
// 2 and 3) matches without the match bytes being checked. Only the HID++ 1.0 form (0x8F) accepts
// device index 0 for a command sent to 0xFF.
TEST(DeviceRequestTest, MatchRules) {
    // A 4-byte error report is too short to be read as one, so its byte 2 (0xFF) is compared with
    // the command's 0x05 and fails. Empty reports and empty commands never match.
    const MatchCase cases[] = {
        {"same header", kCommand, {}, {0x11, 0xFF, 0x05, 0x1A, 0x99}, true},
        {"another software id", kCommand, {}, {0x11, 0xFF, 0x05, 0x1B, 0x99}, false},
        {"another device index", kCommand, {}, {0x11, 0x01, 0x05, 0x1A}, false},
        {"payload repeats match index", kCommand, {1}, {0x11, 0xFF, 0x05, 0x1A, 0x00, 0x22}, true},
        {"payload differs at match index", kCommand, {1}, {0x11, 0xFF, 0x05, 0x1A, 0x11, 0x23}, false},
        {"hpp20 error report", kCommand, {1}, {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x02}, true},
        {"hpp20 error report, index 0 for 0xFF", kCommand, {}, {0x11, 0x00, 0xFF, 0x05, 0x1A, 0x02}, false},
        {"hpp20 error report of another request", kCommand, {}, {0x11, 0xFF, 0xFF, 0x05, 0x2A, 0x02}, false},
        {"hpp10 error report, index 0 for 0xFF",
         {0x10, 0xFF, 0x81, 0xB2, 0, 0, 0},
         {},
         {0x10, 0x00, 0x8F, 0x81, 0xB2, 0x03},
         true},
        {"hpp10 error report, index 1 for 0xFF",
         {0x10, 0xFF, 0x81, 0xB2, 0, 0, 0},
         {},
         {0x10, 0x01, 0x8F, 0x81, 0xB2, 0x03},
         false},
        {"hpp10 error report, index 0 for 0x01",
         {0x10, 0x01, 0x81, 0xB2, 0, 0, 0},
         {},
         {0x10, 0x00, 0x8F, 0x81, 0xB2, 0x03},
         false},
        {"short error report is compared as a plain one", kCommand, {}, {0x11, 0xFF, 0xFF, 0x05}, false},
        {"short report, match byte beyond its end is 0",
         {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x00},
         {2},
         {0x11, 0xFF, 0x00, 0x1A},
         true},
        {"short report, command's match byte not 0",
         {0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A},
         {2},
         {0x11, 0xFF, 0x00, 0x1A, 0x00, 0x00},
         false},
        {"header beyond the end of the report is 0", {0x10, 0x00, 0x00, 0x00}, {}, {0x10}, true},
        {"empty report", kCommand, {}, {}, false},
        {"empty command", {}, {}, {0x10, 0xFF, 0x05, 0x1A}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make_request(c.command, c.match)->matches_response(c.report), c.matches);
    }
}

struct ErrorCase {
    FeatureProtocol protocol;
    Bytes response;
    ErrorCode code;
    unsigned long sys;
};

// Byte 5 of the error report becomes errcode_sys, and the protocol with that byte selects the
// code. For example, 0xC8 under Hpp20 gives Hpp20UnknownError with sys 200. An Hpp10 request that
// receives a 0xFF-style report gets the HID++ 2.0 code, so the report's form matters as well as
// the protocol. Even a zero error byte fails the request.
TEST(DeviceRequestTest, AnErrorReportFailsTheRequestWithTheErrorByteAsSystemCode) {
    const ErrorCase cases[] = {
        {FeatureProtocol::Hpp10, {0x10, 0xFF, 0x8F, 0x81, 0xB2, 0x00, 0x00}, ErrorCode::Hpp10Success, 0},
        {FeatureProtocol::Hpp20, {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x00, 0x00}, ErrorCode::Hpp20NoError, 0},
        {FeatureProtocol::Hpp20,
         {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0xC8, 0x00},
         ErrorCode::Hpp20UnknownError,
         200},
        {FeatureProtocol::Verpp,
         {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x0D, 0x00},
         ErrorCode::VerppUnknownError,
         13},
        {FeatureProtocol::Verpp,
         {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x02, 0x00},
         ErrorCode::VerppInvalidFunctionId,
         2},
        {FeatureProtocol::Hpp10,
         {0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x02, 0x00},
         ErrorCode::Hpp20InvalidArgument,
         2},
        // An error report too short to carry its error byte still fails.
        {FeatureProtocol::Hpp20, {0x11, 0xFF, 0xFF, 0x05, 0x1A}, ErrorCode::CommandResponseTooShort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(error_code_name(c.code));
        auto request = make_request(kCommand, {}, c.protocol);
        // set_response only stores the bytes; the error is worked out when result() runs.
        request->set_response(c.response);
        EXPECT_FALSE(request->result());
        EXPECT_EQ(errcode, c.code);
        EXPECT_EQ(errcode_sys, c.sys);
    }
}

// With no response yet, or with a plain one, result() is true; errcode reads Success afterwards.
TEST(DeviceRequestTest, ResultIsTrueWithoutResponseAndForAPlainResponse) {
    auto request = make_request(kCommand);
    EXPECT_TRUE(request->result());
    request->set_response({0x11, 0xFF, 0x05, 0x1A, 0x01});
    EXPECT_TRUE(request->result());
    EXPECT_EQ(errcode, ErrorCode::Success);
}

// A recorded error outranks a good response; clear_error removes only the error, so result() again
// judges the stored response.
TEST(DeviceRequestTest, RecordedErrorWinsOverAResponseUntilCleared) {
    auto request = make_request(kCommand);
    request->set_response({0x11, 0xFF, 0x05, 0x1A, 0x01});
    request->set_error(ErrorCode::NoResponse);
    EXPECT_FALSE(request->result());
    EXPECT_EQ(errcode, ErrorCode::NoResponse);
    request->clear_error();
    EXPECT_TRUE(request->result());
}

// The error byte 0x02 in a HID++ 2.0 error report arrives at future.get() as the exception class
// for that code, carrying both the code and the sys value.
TEST(DeviceRequestTest, ContinuationFailsTheFutureWithTheSubclassOfTheCode) {
    auto request = make_request(kCommand);
    auto future = request->get_future();
    request->set_response({0x11, 0xFF, 0xFF, 0x05, 0x1A, 0x02, 0x00});
    request->start_continuation(request);
    try {
        future.get();
        // Reached only if get() returns normally.
        FAIL() << "the future should fail";
    } catch (const DevioExceptionHpp20InvalidArgument& e) {
        EXPECT_EQ(e.status().code(), ErrorCode::Hpp20InvalidArgument);
        EXPECT_EQ(e.status().sys(), 2u);
    }
}

// The future receives the whole report, header included, not just its payload.
TEST(DeviceRequestTest, ContinuationDeliversTheWholeResponse) {
    auto request = make_request(kCommand);
    auto future = request->get_future();
    const Bytes response{0x11, 0xFF, 0x05, 0x1A, 0x42, 0x43};
    request->set_response(response);
    request->start_continuation(request);
    EXPECT_EQ(future.get(), response);
}

// wait() returns the outcome on the caller's thread while another thread responds, and a future
// taken earlier still receives the response.
TEST(DeviceRequestTest, WaitReturnsTheOutcomeAndLeavesTheResponseToOtherFutures) {
    auto request = make_request(kCommand);
    auto callers_future = request->get_future();
    const Bytes response{0x11, 0xFF, 0x05, 0x1A, 0x42};
    std::thread engine([&] {
        request->set_response(response);
        request->start_continuation(request);
    });
    EXPECT_TRUE(request->wait());
    engine.join();
    EXPECT_EQ(callers_future.get(), response);
}

// A HID++ 1.0 request with byte 2 0x81 is turned to Cached::No at construction, while the feature
// command keeps Yes. A Sensitive request stays No even after set_cached(Yes).
TEST(DeviceRequestTest, CacheIsRefusedForRegistersErrorSubIdsAndSensitiveRequests) {
    EXPECT_EQ(
        make_request({0x10, 0xFF, 0x81, 0xB2, 0, 0, 0}, {}, FeatureProtocol::Hpp10, Cached::Yes)->cached(),
        Cached::No);
    EXPECT_EQ(make_request(kCommand, {}, FeatureProtocol::Hpp20, Cached::Yes)->cached(), Cached::Yes);

    auto secret = make_request(kCommand, {}, FeatureProtocol::Hpp20, Cached::Yes, RequestOptions::Sensitive);
    EXPECT_EQ(secret->cached(), Cached::No);
    secret->set_cached(Cached::Yes);
    EXPECT_EQ(secret->cached(), Cached::No);
}

// response(n) pads with zeros to at least n bytes and never shortens: 7 bytes asked for 3 stay 7,
// while asked for 20 they become 20 with bytes 7 to 19 zero. The payload is everything from byte
// 4, so 20 - 4 = 16, and a 4-byte response has none.
TEST(DeviceRequestTest, ResponsePaddingAndPayload) {
    auto request = make_request(kCommand);
    request->set_response({0x10, 0xFF, 0x05, 0x1A, 0x01, 0x02, 0x03});
    EXPECT_EQ(request->response(3).size(), 7u);
    const Bytes& padded = request->response(20);
    ASSERT_EQ(padded.size(), 20u);
    EXPECT_EQ(padded[6], 0x03);
    EXPECT_EQ(Bytes(padded.begin() + 7, padded.end()), Bytes(13, 0));
    EXPECT_EQ(request->response_payload().size(), 16u);

    request->set_response({0x10, 0xFF, 0x05, 0x1A});
    EXPECT_TRUE(request->response_payload().empty());
}

// Byte 3 goes from 0x1A to 0x13: the high nibble 1 stays and the low nibble comes from the new id.
// The parameters are untouched.
TEST(DeviceRequestTest, SwidRewritesOnlyTheLowNibbleOfByte3) {
    auto request = make_request(kCommand);
    request->set_swid(0x13);
    EXPECT_EQ(request->command()[3], 0x13);
    EXPECT_EQ(request->command_payload(), (Bytes{0x11, 0x22, 0x33}));
}

// The expected text is byte 0 (12) followed by 31 copies of " AB", so only the first 32 of the 40
// bytes are shown. Bytes are uppercase and separated by single spaces, and an empty command gives
// "".
TEST(DeviceRequestTest, WhatShowsAtMost32BytesInUpperCaseHex) {
    Bytes long_command(40, 0xAB);
    long_command[0] = 0x12;
    std::string expected = "12";
    for (int i = 1; i < 32; ++i) {
        expected += " AB";
    }
    EXPECT_EQ(std::string(make_request(long_command)->what()), expected);
    EXPECT_EQ(std::string(make_request({})->what()), "");
}

// The pointer returned on this thread still reads its own text after another thread has called
// what() on a different request.
TEST(DeviceRequestTest, WhatKeepsItsTextPerThread) {
    auto first = make_request({0x10, 0xFF, 0x01});
    auto second = make_request({0x11, 0xFF, 0x02});
    const char* mine = first->what();
    std::string theirs;
    std::thread other([&] { theirs = second->what(); });
    other.join();
    EXPECT_STREQ(mine, "10 FF 01");
    EXPECT_EQ(theirs, "11 FF 02");
}

// Only the four header bytes are shown; the three parameter bytes are left out.
TEST(DeviceRequestTest, WhatOfASensitiveRequestShowsOnlyTheHeader) {
    auto secret = make_request(kCommand, {}, FeatureProtocol::Hpp20, Cached::No, RequestOptions::Sensitive);
    EXPECT_STREQ(secret->what(), "10 FF 05 1A");
}

// The trace capture gathers every trace made during the test. The creation trace prints bytes in
// lowercase and the promise trace in uppercase, so each parameter pair is searched for in both
// cases, for the command and for the response.
TEST(DeviceRequestTest, NoParameterByteOfASensitiveRequestReachesATrace) {
    testsupport::DevioTraceCapture capture;
    const Bytes secret_command{0x10, 0xFF, 0x05, 0x1A, 0xC3, 0xD4, 0xE5};
    auto secret =
        make_request(secret_command, {}, FeatureProtocol::Hpp20, Cached::Yes, RequestOptions::Sensitive);
    auto future = secret->get_future();
    secret->set_response({0x11, 0xFF, 0x05, 0x1A, 0xA7, 0xB8, 0x96});
    secret->start_continuation(secret);
    // The outcome is dropped on purpose; only the traces are checked.
    future.ignore();

    const std::string traces = capture.text();
    EXPECT_NE(traces.find("created, data 10 ff 05 1a"), std::string::npos) << traces;
    EXPECT_NE(traces.find("setting promise to 11 FF 05 1A"), std::string::npos) << traces;
    for (const char* parameters : {"c3 d4", "d4 e5", "C3 D4", "a7 b8", "A7 B8", "B8 96"}) {
        EXPECT_EQ(traces.find(parameters), std::string::npos) << parameters;
    }
}

// The ping's byte 3 is 0x10 plus the first argument (0x1A, and 0x13 under Verpp). Under Hpp20 the
// ping byte sits at byte 6 and only an answer repeating it there matches. Under Verpp it goes in
// byte 4, and an answer ending 01 02 03 still matches. A ping is never cached.
TEST(DeviceRequestTest, PingMatchesOnlyTheAnswerThatEchoesThePingByte) {
    auto request = make_request(kCommand);
    auto ping = request->build_ping_request(0x0A, 0x5C, FeatureProtocol::Hpp20);
    EXPECT_EQ(ping->command(), (Bytes{0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5C}));
    EXPECT_EQ(ping->cached(), Cached::No);
    EXPECT_TRUE(ping->matches_response({0x10, 0xFF, 0x00, 0x1A, 0x04, 0x02, 0x5C}));
    EXPECT_FALSE(ping->matches_response({0x10, 0xFF, 0x00, 0x1A, 0x04, 0x02, 0x5D}));

    auto verrin_ping = request->build_ping_request(0x03, 0x5C, FeatureProtocol::Verpp);
    EXPECT_EQ(verrin_ping->command(), (Bytes{0x10, 0xFF, 0x00, 0x13, 0x5C, 0x00, 0x00}));
    EXPECT_EQ(verrin_ping->protocol(), FeatureProtocol::Verpp);
    EXPECT_TRUE(verrin_ping->matches_response({0x10, 0xFF, 0x00, 0x13, 0x01, 0x02, 0x03}));
}

} // namespace device_request_test
} // namespace devio
