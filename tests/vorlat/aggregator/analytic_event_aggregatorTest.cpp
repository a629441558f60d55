/*
 * Exercises the event aggregator against a fake timer driver and a log of published global events.
 * The fixture sets the option flags that go into a batch header and starts an aggregator that
 * stores under HOME/store. Each pending batch the aggregator's callback delivers is added to a
 * list guarded by a mutex, which tests read right after a flush or poll with eventually. The tests
 * cover what decides a group id, how stored events become one job and leave the disk on removal,
 * and that an empty flush or an unknown removal changes nothing. They also check that a pending
 * job is offered again after a restart, and that a limit of one event sends without a flush.
 */
#include "vorlat/aggregator/analytic_event_aggregator.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "support/Eventually.h"
#include "support/FakeTimerDriver.h"
#include "support/VorlatFixture.h"
#include "vorlat/aggregator/serialized_analytic_event_data.h"

namespace analytic_event_aggregator_test {

using namespace kestr::vorlat;
using aggregator::analytic_event_aggregator;
using aggregator::analytic_event_data;
using aggregator::group_event_by_batch_properties;
using nlohmann::json;
using testsupport::eventually;
namespace fs = boost::filesystem;
namespace events = global_events;

// Builds a ui event with a fixed timestamp; properties default to an empty JSON object, so cases
// differ only by the id and properties they pass.
vorlat_event ui_event(const std::string& id, const std::string& properties = "{}") {
    vorlat_event event;
    event.category = "ui";
    event.id = id;
    event.timestamp = "2024-01-02T03:04:05Z";
    event.properties = properties;
    return event;
}

class EventAggregator : public testsupport::VorlatFixture {
protected:
    // The grouping test calls this again before each case, so a flag changed by one case is back
    // to these values for the next.
    void SetUp() override {
        auto& options = vorlat_option_flags::Instance();
        options.set_flag_value(option_flag::app_name, std::string("dfu"));
        options.set_flag_value(option_flag::app_version, std::string("1.0"));
        options.set_flag_value(option_flag::user_id, std::string("user"));
        options.set_flag_value(option_flag::os_name, std::string("linux"));
    }
    // Folder and callback are set before start(), so a job offered during start, as after a
    // restart, still lands in batches.
    std::shared_ptr<analytic_event_aggregator> start() {
        auto made = std::make_shared<analytic_event_aggregator>();
        made->set_storage_folder(folder);
        made->set_callback([this](std::shared_ptr<aggregator::pending_data> pending) {
            std::lock_guard guard(lock);
            batches.push_back(std::move(pending));
        });
        made->start();
        return made;
    }
    std::size_t batch_count() const {
        std::lock_guard guard(lock);
        return batches.size();
    }
    // at() throws past the end; callers check batch_count() first or poll for it.
    std::shared_ptr<aggregator::pending_data> batch(std::size_t index) const {
        std::lock_guard guard(lock);
        return batches.at(index);
    }
    // Stores the events, then forces them into one job.
    std::shared_ptr<aggregator::pending_data> store_and_flush(analytic_event_aggregator& target,
                                                              const std::vector<analytic_event_data>& stored) {
        for (const auto& event : stored) {
            target.add_event(event);
        }
        target.flush();
        // The newest batch, or null when none has been delivered by the time flush returns;
        // callers assert on it right away.
        return batch_count() ? batch(batch_count() - 1) : nullptr;
    }

    testsupport::FakeTimerDriver timers;
    testsupport::GlobalEventLog global;
    fs::path folder = fs::path(std::getenv("HOME")) / "store";
    mutable std::mutex lock;
    std::vector<std::shared_ptr<aggregator::pending_data>> batches;
};

TEST_F(EventAggregator, OnlyTheSevenBatchPropertiesAndConsentDecideTheGroup) {
    // The exclusion applies to category device only, so the ui events of the base and of most
    // cases keep their user id.
    client_config::client_config_doc<>::Instance().load(
        json::parse(R"({"event_groups":[{"cat":"device","excluded":{"properties":["usrid"]}}]})"));
    // The base group comes from the flags as SetUp left them and consent true; each case compares
    // only its own group id, the second member, with it.
    const auto base = group_event_by_batch_properties::get_group_id(analytic_event_data(ui_event("a"), nullptr, true));
    struct Case {
        const char* name;
        std::function<void()> change;
        analytic_event_data event;
        bool same_group;
    };
    vorlat_event device = ui_event("a");
    device.category = "device";
    const Case cases[] = {
        {"other event and properties", [] {}, analytic_event_data(ui_event("b", R"({"x":1})"), nullptr, true), true},
        {"other os name", [] { vorlat_option_flags::Instance().set_flag_value(option_flag::os_name, std::string("x")); },
         analytic_event_data(ui_event("a"), nullptr, true), true},
        {"other consent", [] {}, analytic_event_data(ui_event("a"), nullptr, false), false},
        {"other version", [] { vorlat_option_flags::Instance().set_flag_value(option_flag::app_version, std::string("2")); },
         analytic_event_data(ui_event("a"), nullptr, true), false},
        {"user id blanked by exclusion", [] {}, analytic_event_data(device, nullptr, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the flags and then applies the case's change, so each case differs from the base
        // by one thing: app version 2 gives another group while os name x keeps the same one.
        SetUp();
        c.change();
        const auto [header, group] = group_event_by_batch_properties::get_group_id(c.event);
        EXPECT_EQ(group == base.second, c.same_group);
        EXPECT_EQ(group.size(), 64u);
    }
    const auto excluded = group_event_by_batch_properties::get_group_id(analytic_event_data(device, nullptr, true));
    // The excluded property stays in the header as an empty string; at() would throw if it had
    // been dropped.
    EXPECT_EQ(excluded.first.at("usrid"), "");
}

TEST_F(EventAggregator, StoredEventsBecomeOneJobPerBatchAndAreRemovedWhenSent) {
    auto target = start();
    // Two consenting events and one without consent: consent splits them into two groups of one
    // job, so two queued events are expected.
    const auto pending = store_and_flush(*target, {analytic_event_data(ui_event("a"), nullptr, true),
                                                   analytic_event_data(ui_event("b"), nullptr, false),
                                                   analytic_event_data(ui_event("c"), nullptr, true)});
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->pending.jobs.size(), 1u);
    const auto& [job_id, job] = *pending->pending.jobs.begin();
    EXPECT_EQ(job.reason, "Forced submission of events");
    ASSERT_EQ(job.groups.size(), 2u);
    const auto queued = global.of<events::batch_events_queued>();
    ASSERT_EQ(queued.size(), 2u);
    // Each queued event names one group and lists its event ids in the same order as that group's
    // items.
    for (const auto& group_event : queued) {
        const auto& group = job.groups.at(group_event->get_group_id());
        ASSERT_EQ(group_event->get_event_ids().size(), group.items.size());
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            EXPECT_EQ(group_event->get_event_ids()[i], group.items[i].id);
        }
    }
    const auto& [group_id, group] = *job.groups.begin();
    // Stored files lie at <folder>/batch/<group id>/<event id>.json.
    const auto first_file = folder / "batch" / group_id / (group.items.front().id + ".json");
    EXPECT_TRUE(fs::exists(first_file));
    EXPECT_EQ(global.of<events::analytic_event_added>().size(), 3u);

    // Deleting one file first makes the removal report it as failed while the rest of the group
    // counts as removed; the checks follow a flush.
    fs::remove(first_file);
    target->remove_pending_events(job_id, group_id);
    target->flush();
    const auto deleted = global.of<events::batch_events_deleted>();
    ASSERT_EQ(deleted.size(), 1u);
    ASSERT_EQ(deleted[0]->get_failed_infos().size(), 1u);
    EXPECT_EQ(deleted[0]->get_failed_infos()[0].path, first_file);
    EXPECT_EQ(deleted[0]->get_successful_infos().size(), group.items.size() - 1);
    for (const auto& item : group.items) {
        EXPECT_FALSE(fs::exists(folder / "batch" / group_id / (item.id + ".json")));
    }
    // The group folder stays after its files go, and the last removed batch's number_events counts
    // every item of the group, the failed one included.
    EXPECT_TRUE(fs::is_directory(folder / "batch" / group_id));
    std::string last_removed;
    EXPECT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::last_removed_batch, last_removed));
    EXPECT_EQ(json::parse(last_removed).at("number_events"), group.items.size());
}

TEST_F(EventAggregator, UnknownRemovalAndEmptyFlushChangeNothing) {
    auto target = start();
    target->flush();
    EXPECT_EQ(batch_count(), 0u);
    // An unknown job id and a well-formed but unused group id: an error is logged, and a deletion
    // event with both lists empty is still published.
    target->remove_pending_events("00000000-0000-4000-8000-000000000000", std::string(64, 'a'));
    target->flush();
    EXPECT_TRUE(log.contains("error", "No pending removes were removed from session data.\n"));
    const auto deleted = global.of<events::batch_events_deleted>();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(deleted[0]->get_failed_infos().empty());
    EXPECT_TRUE(deleted[0]->get_successful_infos().empty());
}

TEST_F(EventAggregator, PendingJobIsOfferedAgainAfterARestart) {
    std::string job_id;
    {
        auto first = start();
        const auto pending = store_and_flush(*first, {analytic_event_data(ui_event("a"), nullptr, true)});
        ASSERT_TRUE(pending);
        job_id = pending->pending.jobs.begin()->first;
    }
    // The first aggregator ended with the block; clearing batches leaves only what the second one
    // offers.
    batches.clear();
    const auto queued_before = global.of<events::batch_events_queued>().size();
    auto second = start();
    // Polled, as the offer need not arrive before start() returns; the same job id and no new
    // queued event show the job is offered again rather than built anew.
    ASSERT_TRUE(eventually([&] { return batch_count() == 1; }));
    EXPECT_EQ(batch(0)->pending.jobs.begin()->first, job_id);
    EXPECT_EQ(global.of<events::batch_events_queued>().size(), queued_before);
}

TEST_F(EventAggregator, ImmediateLimitsMakeEveryStoredEventABatch) {
    // With one event per request, the single add_event reaches the limit and a batch comes without
    // any flush.
    vorlat_status_flags::Instance().set_flag_value(status_flag::maximum_events_per_request, 1);
    auto target = start();
    target->add_event(analytic_event_data(ui_event("a"), nullptr, true));
    ASSERT_TRUE(eventually([&] { return batch_count() == 1; }));
    EXPECT_EQ(batch(0)->pending.jobs.begin()->second.reason, "Reached the number of events threshold");
}

} // namespace analytic_event_aggregator_test
