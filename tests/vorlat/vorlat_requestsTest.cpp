/*
 * Checks vorlat_requests, the request queue that probes /ping, pauses or resumes on the answer,
 * and sends /ingest batches and /version queries to a loopback server. Each test gets a
 * vorlat_requests tied to one exit_deadline and the server's base URL. Fake adapters let a test
 * fire an adapter change, which triggers a new probe. Outcomes gathers callback results across
 * threads so a test can wait for a count, while held answers and held log lines pause the queue to
 * exercise races, pauses, rejections, the exit deadline, and stopped or unconfigured queues.
 */
#include "vorlat/vorlat_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "support/Eventually.h"
#include "support/FakeAdapters.h"
#include "support/LoopbackHttpServer.h"
#include "support/VorlatFixture.h"
#include "support/WatchedThread.h"

namespace vorlat_requests_test {

using namespace kestr::vorlat;
using nlohmann::json;
using testsupport::eventually;
using testsupport::LoopbackHttpServer;
using Answer = LoopbackHttpServer::Answer;
using namespace std::chrono_literals;

// The results a caller was given, in arrival order.
template <typename Result>
class Outcomes {
public:
    // notify_all is called under the lock, so every waiter wakes and checks its count again.
    void add(Result result) {
        std::lock_guard guard(lock);
        results.push_back(std::move(result));
        changed.notify_all();
    }
    // Waits at most testsupport::kEventBound and returns false if fewer than count results have
    // arrived by then.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, testsupport::kEventBound, [&] { return results.size() >= count; });
    }
    // Returns a copy, so callers can read it while callbacks keep adding.
    std::vector<Result> all() {
        std::lock_guard guard(lock);
        return results;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Result> results;
};

vorlat_event event_named(const std::string& id) {
    vorlat_event event;
    event.category = "test";
    event.id = id;
    // "{}" is enough for the event to count as valid, which empty properties are not.
    event.properties = "{}";
    return event;
}

using EventsOutcomes = Outcomes<vorlat_requests::events_result>;

class Requests : public testsupport::VorlatFixture {
protected:
    void SetUp() override {
        // The deadline is shared with the requests object so that a test can begin it.
        requests = std::make_shared<vorlat_requests>(deadline);
        requests->set_url(server.base_url());
    }
    void TearDown() override {
        log.release_held();
        requests.reset();
        thekogans::stream::Adapters::Reset();
        // The exchange timeout and exit allowance are set through static calls and would otherwise
        // carry over into later tests.
        request_job::set_exchange_timeout(request_job::default_timeout);
        exit_deadline::set_allowance(exit_deadline::default_allowance);
        VorlatFixture::TearDown();
    }

    // Starts with the probe answered `status` and waits until that answer has been acted on.
    void start_with_probe(int status) {
        server.script("/ping", Answer::reply(status));
        requests->start();
        ASSERT_TRUE(server.wait_for("/ping", 1));
        // A 200 answer leads to the resume line and any other answer to a pause line. Waiting for
        // that line means the queue's state is settled before the test goes on.
        ASSERT_TRUE(eventually(
            [&] { return log.mentions(status == 200 ? "Resuming requests job queue" : "Pausing"); }));
    }
    // A new probe after an adapter change, answered `status`.
    void probe_again(int status) {
        // The counts are taken before the adapter fires, so only lines logged by the new probe can
        // end the wait.
        const std::size_t before = server.requests_to("/ping").size();
        const int resumes = log.count("debug", "Resuming requests job queue");
        const int pauses = log.count("debug", "Pausing vorlat_requests");
        server.script("/ping", Answer::reply(status));
        adapters->fire();
        ASSERT_TRUE(server.wait_for("/ping", before + 1));
        ASSERT_TRUE(eventually([&] {
            return status == 200 ? log.count("debug", "Resuming requests job queue") > resumes
                                 : log.count("debug", "Pausing vorlat_requests") > pauses;
        }));
    }
    void add_batch(const std::string& name, EventsOutcomes& outcomes) {
        // The batch name travels in the request body, where ingested_batches reads it back. Each
        // batch holds exactly one event.
        requests->add_analytic_events(
            json{{"batch", name}}, {event_named("evt")},
            [&outcomes](vorlat_requests::events_result&& result) { outcomes.add(result); });
    }
    std::vector<std::string> ingested_batches() const {
        std::vector<std::string> names;
        for (const auto& seen : server.requests_to("/ingest")) {
            names.push_back(json::parse(seen.body).value("batch", ""));
        }
        return names;
    }

    LoopbackHttpServer server;
    std::shared_ptr<testsupport::FakeAdapters> adapters = testsupport::FakeAdapters::install();
    std::shared_ptr<exit_deadline> deadline = std::make_shared<exit_deadline>();
    std::shared_ptr<vorlat_requests> requests;
};

TEST_F(Requests, OrdinaryRequestsWaitForAProbeAnswered200) {
    // With a 503 first probe, the pause attempt logs an error, and the queue still does not send
    // ordinary requests.
    start_with_probe(503);
    EXPECT_TRUE(eventually(
        [&] { return log.contains("error", "Cannot pause vorlat_requests. Exception message:"); }));
    EventsOutcomes outcomes;
    add_batch("first", outcomes);

    // Holding the 200 probe shows the batch is not sent while the probe is still unanswered.
    server.script("/ping", Answer::held(200));
    adapters->fire();
    ASSERT_TRUE(server.wait_held());
    EXPECT_TRUE(server.requests_to("/ingest").empty());
    server.release();
    ASSERT_TRUE(outcomes.wait_for(1));
    EXPECT_EQ(outcomes.all()[0].code, error_code::ok);
    EXPECT_EQ(ingested_batches(), std::vector<std::string>{"first"});
}

TEST_F(Requests, OnlyA200ProbeResumes) {
    start_with_probe(200);
    std::size_t sent = 0;
    // 204 and 301 do not resume the queue either. Only 200 does.
    for (const int status : {204, 301, 503}) {
        SCOPED_TRACE(status);
        probe_again(status);
        EventsOutcomes outcomes;
        add_batch(std::to_string(status), outcomes);
        probe_again(status); // a whole round trip in which a running queue would have sent it
        // No /ingest request is made beyond those counted before this status.
        EXPECT_EQ(server.requests_to("/ingest").size(), sent);
        probe_again(200);
        ASSERT_TRUE(outcomes.wait_for(1));
        EXPECT_EQ(ingested_batches().back(), std::to_string(status));
        // Keeps the count sent so far for the next status's check.
        sent = server.requests_to("/ingest").size();
    }
}

TEST_F(Requests, ResumeQueuesEveryUnfinishedRequestOnce) {
    start_with_probe(503);
    EventsOutcomes first;
    EventsOutcomes second;
    add_batch("a", first);
    add_batch("b", second);
    probe_again(200);
    ASSERT_TRUE(first.wait_for(1));
    ASSERT_TRUE(second.wait_for(1));
    // Flushed after both callbacks ran. Each batch appears once in the sorted list and each
    // callback ran once, so the resume queued neither of them twice.
    requests->flush();
    auto names = ingested_batches();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first.all().size(), 1u);
    EXPECT_EQ(second.all().size(), 1u);
}

TEST_F(Requests, BatchAddedWhileTheFirstProbeResumesIsSentOnce) {
    // The resume of the first probe is held while it has the request queue in hand; the batch comes
    // then, and waits for the queue.
    const std::string resuming = "Stopping request queue to avoid inserting duplicate jobs.";
    log.hold_at(resuming);
    requests->start();
    ASSERT_TRUE(log.wait_held(resuming));
    EventsOutcomes outcomes;
    testsupport::WatchedThread adder([&] { add_batch("raced", outcomes); });
    // Confirms the adder blocked on the queue rather than finishing early. The result is asserted
    // only after the release, so a failure cannot leave the hold in place.
    const bool adder_waits = adder.wait_until_asleep();
    log.release_held(resuming);
    adder.join();
    ASSERT_TRUE(adder_waits);

    ASSERT_TRUE(outcomes.wait_for(1));
    requests->flush();
    // There is exactly one /ingest request, so the batch was not both inserted by the adder and
    // queued again by the resume.
    EXPECT_EQ(ingested_batches(), std::vector<std::string>{"raced"});
    EXPECT_EQ(outcomes.all().size(), 1u);
}

TEST_F(Requests, UnansweredBatchIsKeptAndSentAfterTheNextGoodProbe) {
    start_with_probe(200);
    server.script("/ingest", Answer::closed());
    EventsOutcomes outcomes;
    add_batch("kept", outcomes);
    ASSERT_TRUE(outcomes.wait_for(1));
    // A closed connection gives network_error, with a non-empty message string as its value.
    EXPECT_EQ(outcomes.all()[0].code, error_code::network_error);
    EXPECT_TRUE(outcomes.all()[0].value.is_string());
    EXPECT_FALSE(outcomes.all()[0].value.get<std::string>().empty());

    server.script("/ingest", Answer::reply(200));
    // The kept batch is sent again after the next 200 probe, and its callback runs a second time,
    // now with ok.
    probe_again(200);
    ASSERT_TRUE(outcomes.wait_for(2));
    EXPECT_EQ(outcomes.all()[1].code, error_code::ok);
    // A further good probe must not send it again, so the list has exactly two entries.
    probe_again(200);
    requests->flush();
    EXPECT_EQ(ingested_batches(), (std::vector<std::string>{"kept", "kept"}));
}

TEST_F(Requests, RejectedBatchIsReportedAndNotSentAgain) {
    struct Case {
        int status;
        std::string body;
        error_code code;
        json value;
    };
    const json detail = {{"bad", json::array({"e1"})}};
    // Only status 400 whose body starts with exactly "bad events:" and a newline gives bad_events,
    // with the JSON after the newline as its value. Any other prefix, or a 500, gives server_error
    // with the status under code.
    const std::vector<Case> cases = {
        {500, "boom", error_code::server_error, json()},
        {400, "bad events:\n" + detail.dump(), error_code::bad_events, detail},
        {400, "bad events:x\n" + detail.dump(), error_code::server_error, json()},
        {400, "Bad events:\n" + detail.dump(), error_code::server_error, json()},
    };
    start_with_probe(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.script("/ingest", Answer::reply(c.status, c.body));
        EventsOutcomes outcomes;
        add_batch(c.body, outcomes);
        ASSERT_TRUE(outcomes.wait_for(1));
        const auto result = outcomes.all()[0];
        EXPECT_EQ(result.code, c.code);
        if (c.code == error_code::bad_events) {
            EXPECT_EQ(result.value, c.value);
        } else {
            EXPECT_EQ(result.value.value("code", 0), c.status);
        }
    }
    // Rejected batches are not kept, so another good probe sends nothing new.
    const std::size_t sent = server.requests_to("/ingest").size();
    probe_again(200);
    requests->flush();
    EXPECT_EQ(server.requests_to("/ingest").size(), sent);
}

TEST_F(Requests, VersionAnswers) {
    struct Case {
        const char* name;
        Answer answer;
        error_code code;
        std::string product;
        std::string version;
    };
    // A 200 body without version counts as invalid_response, as does no answer at all, while a 404
    // gives request_failed. Only the first case yields a name and version.
    const std::vector<Case> cases = {
        {"both texts", Answer::reply(200, R"({"name":"ingest","version":"2.1"})"), error_code::ok, "ingest",
         "2.1"},
        {"no version", Answer::reply(200, R"({"name":"ingest"})"), error_code::invalid_response, "", ""},
        {"not found", Answer::reply(404, "missing"), error_code::request_failed, "", ""},
        {"no answer", Answer::closed(), error_code::invalid_response, "", ""},
    };
    start_with_probe(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("/version", c.answer);
        Outcomes<std::tuple<std::string, std::string, error_code>> outcomes;
        requests->get_version(
            [&](std::string&& name, std::string&& version, vorlat_requests::events_result&& result) {
                // The three parts are stored as one tuple, so the whole answer is compared in a
                // single check.
                outcomes.add({name, version, result.code});
            });
        ASSERT_TRUE(outcomes.wait_for(1));
        EXPECT_EQ(outcomes.all()[0], std::make_tuple(c.product, c.version, c.code));
    }
}

TEST_F(Requests, AfterStopNothingIsQueuedAndNothingCalledBack) {
    start_with_probe(200);
    // After stop, start refuses to run again, and a queued request is dropped with a debug line.
    requests->stop();
    log.clear();
    requests->start();
    EXPECT_TRUE(log.contains("error", "Cannot start vorlat_requests after it has been stopped.\n"));

    bool called = false;
    requests->queue_request(std::make_shared<version_request>(), [&](request_result&&) { called = true; });
    EXPECT_TRUE(log.contains("debug", "Cannot add request to request queue. The request queue is gone. "
                                      "vorlat_requests could be destructing.\n"));
    requests->send_analytic_event(json::object(), event_named("urgent")); // returns
    // The callback never runs and the urgent event is not sent.
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests_to("/ingest").empty());
}

TEST_F(Requests, UrgentEventIsSentWithoutAProbeAndReturnsAfterTheExchange) {
    start_with_probe(503);
    // The event is sent even though the probe paused the queue. ingested_batches is read right
    // after the call without waiting, so the call returned only after the exchange had finished.
    requests->send_analytic_event(json{{"batch", "urgent"}}, event_named("urgent"));
    EXPECT_EQ(ingested_batches(), std::vector<std::string>{"urgent"});
}

TEST_F(Requests, WithoutAddressNothingIsRecordedSentOrCalledBack) {
    // Built without set_url, so the start probe cannot be queued.
    auto unset = std::make_shared<vorlat_requests>();
    unset->start();
    EXPECT_TRUE(log.contains("debug", "Failed to queue a job to PING"));
    bool called = false;
    unset->queue_request(std::make_shared<version_request>(), [&](request_result&&) { called = true; });
    unset->send_analytic_event(json::object(), event_named("urgent")); // returns
    unset->flush();
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty() || server.requests_to("/version").empty());
    EXPECT_TRUE(server.requests_to("/ingest").empty());
    EXPECT_TRUE(log.contains("error", "URL is undefined. get_url() will throw exception. \n"));
}

TEST_F(Requests, UserAgentFallsBackToTheDefault) {
    // An unset or empty user agent reads as the default. Only a non-empty value replaces it.
    EXPECT_EQ(requests->get_useragent(), "kestrunconfigured/1.0");
    requests->set_useragent("");
    EXPECT_EQ(requests->get_useragent(), "kestrunconfigured/1.0");
    requests->set_useragent("dfu/3");
    EXPECT_EQ(requests->get_useragent(), "dfu/3");
}

TEST_F(Requests, ExitDeadlineEndsARunningTransferAndStopsLaterOnes) {
    // The allowance limits how long a running transfer may go on once the deadline has begun.
    exit_deadline::set_allowance(200ms);
    start_with_probe(200);
    server.script("/ingest", Answer::held(200));
    EventsOutcomes running;
    add_batch("running", running);
    ASSERT_TRUE(server.wait_held());
    EventsOutcomes later;
    add_batch("later", later);

    // begin starts the exit deadline. The held running transfer ends with network_error without
    // waiting for the held answer.
    deadline->begin();
    ASSERT_TRUE(running.wait_for(1));
    EXPECT_EQ(running.all()[0].code, error_code::network_error);
    requests->flush(); // the later job begins past the deadline: nothing sent, nothing called
    EXPECT_TRUE(later.all().empty());
    EXPECT_EQ(server.requests_to("/ingest").size(), 1u);
    // The held answer is released only after the checks, so it cannot have completed the running
    // transfer.
    server.release();
}

} // namespace vorlat_requests_test
