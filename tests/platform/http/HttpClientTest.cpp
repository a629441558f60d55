/*
 * Checks platform::http get and post against a LoopbackHttpServer scripted per path. The HTTP
 * library must load only on the first request, and only the given headers plus host, and
 * content-length for POST, may be sent. Redirects must be returned rather than followed, and a
 * lost, slow or abandoned request must give status 0 with a transport error. A self-signed
 * certificate must be refused.
 */
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "support/LoopbackHttpServer.h"

namespace {

using platform::http::Request;
using testsupport::LoopbackHttpServer;

Request request_to(const std::string& url, std::string body = {}) {
    Request request;
    request.url = url;
    // The header test below expects exactly these three names, plus host and, for POST,
    // content-length.
    request.headers = {{"content-type", "application/json"}, {"cache-control", "no-cache"}, {"user-agent", "ua/1"}};
    request.body = std::move(body);
    return request;
}

// Whether a library whose file name holds `name` is mapped into this process.
bool mapped(const std::string& name) {
    // Each line of /proc/self/maps is matched by substring, so any mapped path containing the name
    // counts.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The HTTP library, and everything it brings in, is loaded by the first request, not when the
// program starts: a run that sends nothing never pays for it.
TEST(HttpClient, HttpLibraryIsLoadedByTheFirstRequest) {
    // This holds only if no request has been made earlier in this process, so it depends on no
    // earlier test having sent one.
    ASSERT_FALSE(mapped("libcurl")) << "libcurl is mapped before any request was made";
    LoopbackHttpServer server;
    server.script("/x", LoopbackHttpServer::Answer::reply(200, "answer"));
    const auto response = platform::http::get(request_to(server.base_url() + "/x"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.text, "answer");
    EXPECT_TRUE(mapped("libcurl"));
}

TEST(HttpClient, SendsOnlyTheGivenHeadersWithHostAndLengthForPost) {
    LoopbackHttpServer server;
    // 1536 × 1024 = 1,572,864 bytes, so the large POST carries a body of more than a megabyte.
    const std::string large(1536 * 1024, 'x');
    for (const auto& [method, body] : {std::pair<std::string, std::string>{"GET", ""},
                                       {"POST", "{\"a\":1}"},
                                       {"POST", large}}) {
        SCOPED_TRACE(method + " of " + std::to_string(body.size()) + " bytes");
        server.script("/x", LoopbackHttpServer::Answer::reply(201, "answer"));
        const auto response = method == "GET" ? platform::http::get(request_to(server.base_url() + "/x"))
                                              : platform::http::post(request_to(server.base_url() + "/x", body));
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.text, "answer");
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.body, body);
        std::vector<std::string> names;
        for (const auto& header : seen.headers) {
            names.push_back(header.first);
        }
        std::vector<std::string> expected = {"host", "content-type", "cache-control", "user-agent"};
        if (method == "POST") {
            expected.push_back("content-length");
            EXPECT_EQ(seen.header("content-length"), std::to_string(body.size()));
        }
        // Both lists are sorted so that header order does not matter; a duplicated or extra header
        // still makes them differ.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(seen.header("user-agent"), "ua/1");
    }
}

TEST(HttpClient, RedirectIsAnAnswerNotFollowed) {
    LoopbackHttpServer server;
    server.script("/moved", LoopbackHttpServer::Answer::reply(301));
    EXPECT_EQ(platform::http::get(request_to(server.base_url() + "/moved")).status, 301);
    // Exactly one request reached the server, so the 301 was not followed.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, NoAnswerGivesStatusZeroWithTheTransportError) {
    LoopbackHttpServer server;
    server.script("/closed", LoopbackHttpServer::Answer::closed());
    server.script("/slow", LoopbackHttpServer::Answer::delayed(std::chrono::seconds(5)));
    // The 200 ms timeout is far below the server's 5 s delay. The abandoned request's callback
    // returns true at once, so it gives up before any answer arrives.
    auto slow = request_to(server.base_url() + "/slow");
    slow.timeout = std::chrono::milliseconds(200);
    auto abandoned = request_to(server.base_url() + "/slow");
    abandoned.abandon = [] { return true; };
    for (const auto& request : {request_to(server.base_url() + "/closed"), slow, abandoned}) {
        SCOPED_TRACE(request.url);
        const auto response = platform::http::get(request);
        EXPECT_EQ(response.status, 0);
        EXPECT_NE(response.error, 0);
        EXPECT_FALSE(response.error_message.empty());
    }
}

TEST(HttpClient, UnverifiedCertificateIsRefused) {
    testsupport::SelfSignedTlsListener listener;
    const auto response = platform::http::get(request_to(listener.base_url() + "/ping"));
    EXPECT_EQ(response.status, 0);
    // The listener's certificate is self-signed, so the request must fail with status 0 and a
    // nonzero error.
    EXPECT_NE(response.error, 0);
}

} // namespace
