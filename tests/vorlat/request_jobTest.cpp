/*
 * Tests one HTTP exchange run by request_job against a local loopback server. `execute` runs on
 * the calling thread and reports through the callback passed at construction. The tests check the
 * request method, path and headers; a server answer with its status and parsed body; transport
 * failures with status 0; and cancellation. The exchange timeout is static, so TearDown restores
 * the default for later tests.
 */
#include "vorlat/request_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "support/LoopbackHttpServer.h"
#include "support/VorlatFixture.h"

namespace request_job_test {

using namespace kestr::vorlat;
using nlohmann::json;
using testsupport::LoopbackHttpServer;
using Answer = LoopbackHttpServer::Answer;
using namespace std::chrono_literals;

class RequestJob : public testsupport::VorlatFixture {
protected:
    void TearDown() override {
        request_job::set_exchange_timeout(request_job::default_timeout);
        VorlatFixture::TearDown();
    }
    // Runs one job on this thread; empty when its callback was not called.
    std::optional<request_result> run(const std::string& url, std::shared_ptr<vorlat_request> request,
                                      bool cancelled = false) {
        std::optional<request_result> outcome;
        request_job job(url, "agent/2.0", std::move(request), [&](request_result&& result) { outcome = std::move(result); });
        job.execute(cancelled);
        return outcome;
    }
    static std::shared_ptr<vorlat_request> events_request() {
        return std::make_shared<analytic_event_request>(std::vector<vorlat_event>{}, json::parse(R"({"app":"dfu"})"));
    }

    LoopbackHttpServer server;
};

TEST_F(RequestJob, SendsTheThreeHeadersToBaseUrlSlashEndpoint) {
    // Events go by POST and version by GET, each to base URL plus "/" plus the endpoint. The POST
    // has one more header than the GET's four, and the three checked headers must be present in
    // both.
    for (const auto& [request, method] : {std::pair{events_request(), std::string("POST")},
                                          std::pair{std::shared_ptr<vorlat_request>(std::make_shared<version_request>()),
                                                    std::string("GET")}}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(run(server.base_url(), request));
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.path, "/" + request->get_endpoint());
        EXPECT_EQ(seen.header("content-type"), "application/json");
        EXPECT_EQ(seen.header("cache-control"), "no-cache");
        EXPECT_EQ(seen.header("user-agent"), "agent/2.0");
        EXPECT_EQ(seen.headers.size(), method == "POST" ? 5u : 4u);
    }
    // The URL is joined without normalising slashes, so a base ending in "/" gives "//version".
    ASSERT_TRUE(run(server.base_url() + "/", std::make_shared<version_request>()));
    EXPECT_EQ(server.requests().back().path, "//version");
}

TEST_F(RequestJob, ServerAnswerCarriesStatusAndParsedBody) {
    server.script("/ingest", Answer::reply(500, "plain failure"));
    const auto result = run(server.base_url(), events_request());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status_code, 500);
    EXPECT_EQ(result->transport_error, 0);
    EXPECT_EQ(result->text, "plain failure");
    // The details combine the status as "code", "server" as origin, and `parse_response`'s error
    // and detail.
    EXPECT_EQ(result->details,
              json::parse(R"({"code":500,"origin":"server","error":"plain failure","detail":null})"));
}

TEST_F(RequestJob, NoAnswerGivesStatusZeroFromTheHttpClient) {
    // A 200 ms timeout makes the 5 s delayed answer fail quickly.
    request_job::set_exchange_timeout(200ms);
    server.script("/ingest", Answer::closed());
    server.script("/version", Answer::delayed(5s));
    testsupport::SelfSignedTlsListener tls;
    // A closed connection, a timed-out answer and a TLS peer with a self-signed certificate must
    // each end with status 0. In each case, the HTTP client's nonzero error code is repeated in
    // the details along with a message.
    const std::pair<std::string, std::shared_ptr<vorlat_request>> cases[] = {
        {server.base_url(), events_request()},
        {server.base_url(), std::make_shared<version_request>()},
        {tls.base_url(), std::make_shared<ping_request>()},
    };
    for (const auto& [url, request] : cases) {
        SCOPED_TRACE(url + "/" + request->get_endpoint());
        const auto result = run(url, request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status_code, 0);
        EXPECT_NE(result->transport_error, 0);
        EXPECT_EQ(result->details.at("origin"), "cpr_lib");
        EXPECT_EQ(result->details.at("code"), result->transport_error);
        EXPECT_FALSE(result->details.at("message").get<std::string>().empty());
    }
}

TEST_F(RequestJob, CancelledJobWaitsTheDelayButSendsAndCallsNothing) {
    // A 200 ms request delay applies even to a cancelled job, which still sleeps before checking
    // the flag.
    vorlat_option_flags::Instance().set_flag_value_num(option_flag::request_delay_ms, 200u);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(server.base_url(), events_request(), true));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(log.contains("debug", "Request has been cancelled.\n"));
    EXPECT_TRUE(log.contains("info", "Delaying request for 200 millisecond(s). \n"));
    EXPECT_TRUE(server.requests().empty());
    log.clear();
    // The ping request, which the request test shows is urgent, logs no delay.
    EXPECT_TRUE(run(server.base_url(), std::make_shared<ping_request>()));
    EXPECT_FALSE(log.mentions("Delaying request"));
}

} // namespace request_job_test
