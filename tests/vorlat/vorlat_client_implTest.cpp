/*
 * Drives the analytics client end to end against a loopback HTTP server, fake network adapters and
 * a fake timer driver. The tests check what lands on disk under the store folder and what the
 * server receives. ClientCore sets options through the vorlat_client facade, starts the client,
 * and exits by destroying the instance; sent_events and event_files read back the server's /ingest
 * bodies and the store's batch folder. Held server answers and held log lines pause the client at
 * chosen points, so the tests can cover restarts, exit deadlines, a race during the first probe's
 * resume, a missing password, consent, and bad storage roots.
 */
#include "vorlat/vorlat_client_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "support/Eventually.h"
#include "support/FakeAdapters.h"
#include "support/FakeTimerDriver.h"
#include "support/LoopbackHttpServer.h"
#include "support/VorlatFixture.h"
#include "support/WatchedThread.h"
#include "vorlat/vorlat_client.h"

namespace vorlat_client_impl_test {

using namespace kestr::vorlat;
using nlohmann::json;
using testsupport::eventually;
using testsupport::LoopbackHttpServer;
using Answer = LoopbackHttpServer::Answer;
namespace events = global_events;
namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// The client as the program runs it: through the facade, started with a storage folder in the
// temporary home and the loopback server as its address; "exit" destroys the facade.
class ClientCore : public testsupport::VorlatFixture {
protected:
    // Held log lines and held answers are released first. A client blocked on one of them could
    // otherwise keep exit_client from returning. The exit allowance is set through a static call,
    // so it is put back for later tests.
    void TearDown() override {
        log.release_held();
        server.release();
        exit_client();
        thekogans::stream::Adapters::Reset();
        exit_deadline::set_allowance(exit_deadline::default_allowance);
        VorlatFixture::TearDown();
    }

    // Options as the application sets them; each new client starts from an empty option store.
    void configure(bool with_password = true) {
        fs::create_directories(store); // the application makes it before it starts the client
        auto& client = vorlat_client::Instance();
        // A fresh global event log for each run. exit_client resets it only after the instance is
        // destroyed, so events raised during exit are still recorded.
        global.emplace();
        client.set_option_flag(option_flag::app_name, "dfu");
        client.set_option_flag(option_flag::app_version, "1.0");
        client.set_option_flag(option_flag::consent, true);
        client.set_option_flag(option_flag::base_url, server.base_url());
        client.set_option_flag(option_flag::storage_root_folder, store.string());
        if (with_password) {
            client.set_option_flag(option_flag::encryption_password, std::string("correct horse"));
        }
        // Every stored event is a batch of its own.
        client.set_status_flag(status_flag::maximum_events_per_request, 1);
    }
    void start(bool with_password = true) {
        configure(with_password);
        vorlat_client::Instance().start();
    }
    void exit_client() {
        // Destroying the instance runs the client's exit path, including the flush when
        // flush_on_exit is set.
        vorlat_client::DestroyInstance();
        global.reset();
    }
    // A run whose batch gets no answer: its event stays on disk, pending, after the exit.
    void leave_pending(const vorlat_event& event) {
        // The server closes the connection without answering. The client reports this as a network
        // error and keeps the event stored.
        server.script("/ingest", Answer::closed());
        start();
        vorlat_client::Instance().add_analytic_event(event);
        // Waiting for the error line means the exit below happens only after the batch attempt has
        // failed, not before the batch was sent.
        ASSERT_TRUE(eventually(
            [&] { return log.contains("error", "Network error. Keeping analytic event for next time."); }));
        exit_client();
    }
    // An event read back from its file needs a property to count as valid.
    static vorlat_event ui_event(const std::string& id, json properties = {{"page", "welcome"}}) {
        vorlat_event event;
        event.category = "ui";
        event.id = id;
        event.timestamp = "2026-01-02T03:04:05.000Z";
        // The properties are dumped with the replace handler, so bytes that are not valid UTF-8
        // are replaced instead of making dump throw.
        event.properties = properties.dump(-1, ' ', false, json::error_handler_t::replace);
        return event;
    }
    // The client may remove files while this looks: a walk that loses its way starts again.
    std::vector<fs::path> event_files() const {
        // A filesystem_error, such as a directory vanishing in the middle of the walk, starts the
        // whole walk again. The loop ends only when one walk completes.
        for (;;) {
            try {
                std::vector<fs::path> found;
                // While the batch folder does not exist yet, no files are reported.
                if (fs::exists(store / "batch")) {
                    for (const auto& entry : fs::recursive_directory_iterator(store / "batch")) {
                        if (fs::is_regular_file(entry.path())) {
                            found.push_back(entry.path());
                        }
                    }
                }
                return found;
            } catch (const fs::filesystem_error&) {
            }
        }
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path.string(), std::ios::binary);
        // Reads the file as raw bytes, so enciphered content comes back unchanged.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<json> sent_events() const {
        std::vector<json> sent;
        // Flattens the evts arrays of all /ingest bodies, in request order. A body without evts
        // would make at() throw.
        for (const auto& request : server.requests_to("/ingest")) {
            const json body = json::parse(request.body);
            for (const auto& event : body.at("evts")) {
                sent.push_back(event);
            }
        }
        return sent;
    }

    LoopbackHttpServer server;
    std::shared_ptr<testsupport::FakeAdapters> adapters = testsupport::FakeAdapters::install();
    testsupport::FakeTimerDriver timers;
    // An absolute path, as the storage root must be. StorageRootMustBeAnAbsoluteFolder shows the
    // refusal when it is not.
    fs::path store = fs::path(std::getenv("HOME")) / "analytics-store";
    // Empty until configure runs. A test that builds the core directly emplaces it itself.
    std::optional<testsupport::GlobalEventLog> global;
};

TEST_F(ClientCore, StoredEventIsSentAndItsFileRemovedOnAcceptance) {
    // The server keeps this request open, so the event file can be inspected while its batch is
    // still in flight.
    server.script("/ingest", Answer::held(200));
    start();
    vorlat_client::Instance().add_analytic_event(ui_event("click", {{"label", std::string("\xFF\xFE")}}));
    ASSERT_TRUE(server.wait_held());
    const auto files = event_files();
    ASSERT_EQ(files.size(), 1u);
    // Each event file sits in a group folder under batch. That folder's name is the group id that
    // is reported later.
    EXPECT_EQ(files[0].parent_path().parent_path(), store / "batch");
    EXPECT_EQ(files[0].extension(), ".json");
    // With exceptions turned off, parsing returns a discarded value. This shows the file is not
    // plain JSON while a password is set.
    EXPECT_TRUE(json::parse(contents(files[0]), nullptr, false).is_discarded()); // enciphered

    server.release();
    ASSERT_TRUE(eventually([&] { return !global->of<events::batch_events_submitted>().empty(); }));
    ASSERT_TRUE(eventually([&] { return event_files().empty(); }));
    const auto sent = sent_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("id", ""), "click");
    // The label bytes arrive already replaced, because ui_event dumped them with the replace
    // handler.
    EXPECT_EQ(sent[0].value("label", ""), "\xEF\xBF\xBD\xEF\xBF\xBD");
    const auto submitted = global->of<events::batch_events_submitted>()[0];
    EXPECT_EQ(submitted->get_group_id(), files[0].parent_path().filename().string());
    EXPECT_EQ(submitted->get_errors(), "");
}

TEST_F(ClientCore, UnansweredBatchStaysOnDiskAndIsSentAfterARestart) {
    // ASSERT_NO_FATAL_FAILURE stops this test if an assertion inside the helper failed.
    ASSERT_NO_FATAL_FAILURE(leave_pending(ui_event("kept")));
    ASSERT_EQ(event_files().size(), 1u);

    server.script("/ingest", Answer::reply(200));
    // On start the client finds the pending file and sends it without any new add.
    start();
    ASSERT_TRUE(eventually([&] { return event_files().empty(); }));
    EXPECT_EQ(sent_events().back().value("id", ""), "kept");
}

TEST_F(ClientCore, ExitGivesUpAtItsDeadlineAndTheNextStartSendsWhatWasLeft) {
    // A short exit allowance. Without it, the held /ingest answer could keep the exit flush
    // waiting for up to request_job::default_timeout.
    exit_deadline::set_allowance(300ms);
    server.script("/ingest", Answer::held(200));
    start();
    vorlat_client::Instance().set_option_flag(option_flag::flush_on_exit, true);
    for (const char* id : {"one", "two", "three"}) {
        vorlat_client::Instance().add_analytic_event(ui_event(id));
    }
    ASSERT_TRUE(server.wait_held());
    // With maximum_events_per_request at 1 there are three files, one per event, and only the
    // first has reached the server.
    ASSERT_TRUE(eventually([&] { return event_files().size() == 3; }));

    const auto began = std::chrono::steady_clock::now();
    exit_client();
    // Exit returns within the allowance instead of waiting out the held request's own timeout. It
    // leaves all three files on disk, and only one /ingest request was made.
    EXPECT_LT(std::chrono::steady_clock::now() - began, request_job::default_timeout);
    EXPECT_EQ(event_files().size(), 3u);
    EXPECT_EQ(server.requests_to("/ingest").size(), 1u);

    server.script("/ingest", Answer::reply(200));
    start();
    ASSERT_TRUE(eventually([&] { return event_files().empty(); }));
}

TEST_F(ClientCore, BatchAcceptedDuringTheExitFlushLeavesNothingToSendAgain) {
    // Configured but not yet started, so the batch size can be raised to 100 before start. The two
    // events then share one batch, made at exit.
    configure();
    auto& client = vorlat_client::Instance();
    client.set_option_flag(option_flag::flush_on_exit, true);
    client.set_status_flag(status_flag::maximum_events_per_request, 100); // the exit flush makes the batch
    client.start();
    for (const char* id : {"one", "two"}) {
        client.add_analytic_event(ui_event(id));
    }
    ASSERT_TRUE(eventually([&] { return event_files().size() == 2; }));

    // The removal of the accepted batch waits until exit is closing the store.
    const std::string removing = "Time to remove pending events!";
    // Pauses the client at the log line that comes before the accepted batch's files are removed.
    log.hold_at(removing);
    testsupport::WatchedThread exiting([&] { exit_client(); });
    // closing needs three things in this order: the removal reached its hold, exit logged that the
    // client is stopping, and the exiting thread then fell asleep. Together they show that exit
    // waits for the removal.
    const bool closing = log.wait_held(removing) &&
                         eventually([&] { return log.contains("info", "Stopping analytics client.\n"); }) &&
                         exiting.wait_until_asleep();
    // Released before the assertion, so a failed check cannot leave the exiting thread blocked.
    log.release_held(removing);
    exiting.join();
    ASSERT_TRUE(closing);
    EXPECT_TRUE(event_files().empty());

    // If the removal had been lost, the second run's exit flush would send one and two again, and
    // the sorted list would hold duplicates.
    start(); // a second run, which sends what it finds when it exits
    vorlat_client::Instance().set_option_flag(option_flag::flush_on_exit, true);
    exit_client();
    std::vector<std::string> sent;
    for (const auto& event : sent_events()) {
        sent.push_back(event.value("id", ""));
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ClientCore, UnreadableBatchOfferedAgainAtStartIsPostedOnceWhileTheFirstProbeResumes) {
    // Leaves one pending file, then overwrites it with text that is not an event, so the next run
    // cannot read it back.
    ASSERT_NO_FATAL_FAILURE(leave_pending(ui_event("damaged")));
    const auto files = event_files();
    ASSERT_EQ(files.size(), 1u);
    std::ofstream(files[0].string(), std::ios::trunc) << "not an event";
    // Counts the /ingest requests the first run made, so that later requests are measured from
    // here.
    const std::size_t posted = server.requests_to("/ingest").size();

    // The next start offers the pending batch again. Its request comes while the first probe's
    // resume has the request queue in hand, and waits for it.
    server.script("/ingest", Answer::reply(200));
    const std::string generated = "Generated request data for batch event.";
    const std::string resuming = "Stopping request queue to avoid inserting duplicate jobs.";
    log.hold_at(generated);
    log.hold_at(resuming);
    start();
    // A zero thread id means the hold was never reached. It is checked before the resume hold is
    // awaited.
    const pid_t batch_thread = log.wait_held(generated);
    bool raced = batch_thread != 0 && log.wait_held(resuming) != 0;
    log.release_held(generated);
    // Once released, the batch thread must go to sleep waiting for the queue that the resume still
    // holds. Only then is the resume released.
    raced = raced && testsupport::wait_until_asleep(batch_thread);
    log.release_held(resuming);
    ASSERT_TRUE(raced);
    ASSERT_TRUE(eventually([&] { return !global->of<events::batch_events_submitted>().empty(); }));
    // The unreadable file's stem is reported as a discarded event of the submitted batch.
    EXPECT_EQ(global->of<events::batch_events_submitted>()[0]->get_discarded_events(),
              std::vector<std::string>{files[0].stem().string()});

    // This run and the next send what they still have when they exit.
    vorlat_client::Instance().set_option_flag(option_flag::flush_on_exit, true);
    exit_client();
    start();
    vorlat_client::Instance().set_option_flag(option_flag::flush_on_exit, true);
    exit_client();
    const auto after = server.requests_to("/ingest");
    // Across both later runs exactly one more /ingest request is made, and its body has no evts.
    // So the damaged event was never posted and nothing was sent twice.
    ASSERT_EQ(after.size(), posted + 1);
    EXPECT_FALSE(json::parse(after.back().body).contains("evts"));
    EXPECT_TRUE(event_files().empty());
}

TEST_F(ClientCore, WithoutPasswordEventsAreStoredPlainWithOneErrorLine) {
    server.script("/ingest", Answer::held(200));
    start(false);
    // The missing password is reported once, at start, and not once for every event.
    EXPECT_EQ(log.count("error", "No storage password is set. Analytic events are stored unencrypted.\n"), 1);
    vorlat_client::Instance().add_analytic_event(ui_event("plain"));
    ASSERT_TRUE(server.wait_held());
    const auto files = event_files();
    ASSERT_EQ(files.size(), 1u);
    // Without a password the file is plain JSON, with the event under evt.
    EXPECT_EQ(json::parse(contents(files[0])).at("evt").value("id", ""), "plain");
}

TEST_F(ClientCore, UnconsentedEventOutsideTheAllowedListIsOnlyReported) {
    start();
    // Consent is withdrawn after start, so the check happens when the event is added.
    vorlat_client::Instance().set_option_flag(option_flag::consent, false);
    vorlat_client::Instance().add_analytic_event(ui_event("secret"));
    const auto added = global->of<events::analytic_event_added>();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->get_message(), "rejected unconsented event");
    EXPECT_EQ(added[0]->get_event_id().size(), 36u);
    EXPECT_EQ(json::parse(added[0]->get_event_data()).value("id", ""), "secret");
    // The reported event data is written on a single line.
    EXPECT_EQ(added[0]->get_event_data().find('\n'), std::string::npos);
    EXPECT_FALSE(added[0]->get_added());
    // The client is stopped before the store is inspected, so no writer can still be adding a
    // file.
    vorlat_client::Instance().stop();
    EXPECT_TRUE(event_files().empty());
}

TEST_F(ClientCore, StorageRootMustBeAnAbsoluteFolder) {
    // Empty and relative roots are both rejected at start, so no aggregator is made and later
    // events are refused.
    for (const std::string root : {"", "relative/store"}) {
        SCOPED_TRACE(root);
        configure();
        vorlat_client::Instance().set_option_flag(option_flag::storage_root_folder, root);
        vorlat_client::Instance().start();
        EXPECT_TRUE(log.contains("error", "option_flag::storage_root_folder"));
        log.clear();
        vorlat_client::Instance().add_analytic_event(ui_event("dropped"));
        EXPECT_TRUE(
            log.contains("error", "Cannot add analytics event. Event aggregator is already destroyed.\n"));
        // The relative root must not be created relative to the working directory.
        EXPECT_FALSE(fs::exists("relative"));
        exit_client();
    }
    // Neither run reaches the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientCore, EventsBeforeStartOrAfterStopAreRefused) {
    configure();
    // The aggregator does not exist before start or after stop. Both adds log the same error,
    // which makes two lines in all.
    vorlat_client::Instance().add_analytic_event(ui_event("early"));
    vorlat_client::Instance().start();
    vorlat_client::Instance().stop();
    vorlat_client::Instance().add_analytic_event(ui_event("late"));
    EXPECT_EQ(log.count("error", "Cannot add analytics event. Event aggregator is already destroyed.\n"), 2);
}

TEST_F(ClientCore, KeyWithoutBothIdsRemovesNothing) {
    // Uses the core directly, without the facade, so that a key lacking the expected parts can be
    // passed in.
    vorlat_client_impl core;
    vorlat_option_flags::Instance().set_flag_value(option_flag::base_url, server.base_url());
    vorlat_option_flags::Instance().set_flag_value(option_flag::storage_root_folder, store.string());
    global.emplace();
    core.start();
    // onlyjob lacks a job id or group id, so the batch is logged as an error and never reported as
    // submitted.
    core.add_analytic_events("onlyjob", json::object(), {ui_event("x")}, {});
    ASSERT_TRUE(eventually([&] {
        return log.contains("error", "This key does not contain job id and/or group id: onlyjob.\n");
    }));
    EXPECT_TRUE(global->of<events::batch_events_submitted>().empty());
}

} // namespace vorlat_client_impl_test
