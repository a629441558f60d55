/*
 * Saves each incoming analytic event as its own file in a group folder, records it in a session
 * index, and passes stored events to an owner callback once a policy says a batch is due. Events
 * go through a single-worker job queue. There, group_event_job computes the group digest, writes
 * the file and reports back to the index and the policy. The policy in turn calls
 * on_batch_request_criteria_met, which marks events pending and hands them out. Removals after a
 * batch and resends at start run on a separate background queue. set_storage_folder must come
 * before start, and start must run while a std::shared_ptr owns the aggregator.
 */
#include "vorlat/aggregator/analytic_event_aggregator.h"

#include <boost/filesystem/operations.hpp>
#include <exception>

#include "vorlat/aggregator/serialized_analytic_event_data.h"
#include "vorlat/client_config_doc.h"
#include "vorlat/global_events.h"
#include "vorlat/request/batch_header.h"
#include "vorlat/util/json_text.h"
#include "vorlat/util/support_library.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace kestr::vorlat::aggregator {

using kestr::concurrent::JobQueue;
using nlohmann::json;
namespace fs = boost::filesystem;
namespace events = global_events;

namespace analytic_event_aggregator_detail {

constexpr const char* kGroupQueueName = "vorlat_aggregator_group_events";
constexpr const char* kBackgroundQueueName = "vorlat_client/analytic_event_aggregator/background";
// Only these header keys decide the group. get_group_id writes consent into the digest again, so
// it counts even when the configured exclusions drop it from the header.
constexpr const char* kGroupingProperties[] = {"lid", "usrid", "hstid", "app", "ver", "osver", "consent"};
// Failure reason reported for an item whose file path came back empty.
constexpr const char* kInvalidId = "invalid id";

// Stores one event and reports where it went.
class group_event_job : public kestr::concurrent::Job {
public:
    using completion =
        std::function<void(const std::string& group_id, const std::string& file_id, std::uint64_t)>;

    // The event is held by value, so the caller's object may go away before the job runs.
    group_event_job(analytic_event_data event, std::string folder, completion done)
        : Job(nullptr), event(std::move(event)), folder(std::move(folder)), done(std::move(done)) {}

    // Runs on the group queue's worker. A cancelled job returns before done, so neither the index
    // nor the policy hears of that event and no global event is dispatched.
    void execute(bool cancelled) override {
        if (cancelled) {
            return;
        }
        // Each stored event gets a fresh random file id, so two equal events still get separate
        // files.
        const std::string file_id = util::uuid::generate_random_uuid_string();
        auto [header, group_id] = group_event_by_batch_properties::get_group_id(event);
        // The stored event keeps the filtered header that the group id was computed from.
        event.add_batch_header(std::move(header));
        serialized_analytic_event_data file(folder, group_id, file_id);
        // The save result read on the next line belongs to this assignment. On failure the group
        // id is blanked and the size is 0, which tells done not to index the file.
        file = event;
        const auto [saved, size] = file.get_last_save_result();
        const std::string stored_group = saved ? group_id : std::string();
        // done runs before the global event, so the index and the policy already know the file
        // when listeners learn of it.
        done(stored_group, file_id, saved ? size : 0);
        json record;
        // The record is built from the file's copy of the event, header included.
        to_json(record, static_cast<const analytic_event_data&>(file));
        events::dispatch_global_event<events::analytic_event_added>(stored_group, file_id,
                                                                    util::compact_dump(record), saved);
    }

private:
    analytic_event_data event;
    std::string folder;
    completion done;
};

} // namespace analytic_event_aggregator_detail

// Builds the header for the event's consent, strips the properties configured as excluded for this
// event name, then digests only the grouping keys that remain. nlohmann::json keeps object keys
// sorted, so insertion order does not change the digest. Two events that differ only outside
// kGroupingProperties share a group.
std::pair<json, std::string> group_event_by_batch_properties::get_group_id(const analytic_event_data& event) {
    json header = request::batch_header::generate_json(event.get_consent());
    request::batch_header::filter_json(
        header, client_config::client_config_doc<>::Instance().form_exclude_properties(event.get_event()));
    json grouping = json::object();
    for (const char* key : analytic_event_aggregator_detail::kGroupingProperties) {
        if (header.contains(key)) {
            grouping[key] = header[key];
        }
    }
    grouping["consent"] = event.get_consent();
    return {std::move(header), util::crypto::sha256(util::compact_dump(grouping))};
}

analytic_event_aggregator::analytic_event_aggregator()
    : group_event_queue(JobQueue::Activated, JobQueue::Default) {
    group_event_queue.setThreadNamePrefix(analytic_event_aggregator_detail::kGroupQueueName);
    // With one worker, events are written and indexed one at a time, never side by side.
    group_event_queue.setLimit(JobQueue::MaxConcurrentJobs, 1);
}

// stop returns at once if already stopped. Dropping the callback means no batch can be handed out
// from here on.
analytic_event_aggregator::~analytic_event_aggregator() {
    stop();
    callback = nullptr;
    policy.reset();
}

// Must run before start: start opens the index from the path set here, and add_event gives each
// job the batch folder as it stands at that moment.
void analytic_event_aggregator::set_storage_folder(const fs::path& folder) {
    storage_folder = folder.string();
    batch_groups_folder = (folder / "batch").string();
    session_file_path = folder / "session.json";
    vorlat_logging::info("storage folder: %s\n", storage_folder.c_str());
    vorlat_logging::info("batch folder: %s\n", batch_groups_folder.c_str());
    vorlat_logging::info("session data: %s\n", session_file_path.string().c_str());
}

void analytic_event_aggregator::start() {
    // The index is opened before the lock is taken, so that work runs without members_lock held.
    auto created = serialized_session_data::create_instance(session_file_path);
    {
        std::lock_guard guard(members_lock);
        session = created;
        // The session and the background queue exist before the policy is created, because create
        // may at once post a resend to this queue and reach on_batch_request_criteria_met, which
        // reads the session.
        aggregator_background_queue =
            std::make_shared<util::dp_queue>(analytic_event_aggregator_detail::kBackgroundQueueName, 1);
    }
    const std::weak_ptr<analytic_event_aggregator> weak = weak_from_this();
    // The policy gets only weak references back to the aggregator. The aggregator owns the policy,
    // so strong captures would keep both alive.
    policy = policy_type::create(
        created,
        [weak](std::shared_ptr<session_data> candidates, std::string reason) {
            if (auto self = weak.lock()) {
                self->on_batch_request_criteria_met(std::move(candidates), std::move(reason));
            }
        },
        [weak](std::shared_ptr<session_data> candidates) {
            if (auto self = weak.lock()) {
                self->on_resend_pending_events(std::move(candidates));
            }
        });
    // running is set even if the queue then fails to start, so stop still does its work later.
    running = true;
    try {
        group_event_queue.start();
    } catch (const std::exception& exception) {
        vorlat_logging::error("Failed to start group event queue. Exception message:%s\n", exception.what());
    }
}

void analytic_event_aggregator::add_event(const analytic_event_data& event) {
    // Weak captures let a job that runs after stop or destruction skip indexing instead of keeping
    // the session or policy alive.
    const std::weak_ptr<serialized_session_data> weak_session = current_session();
    const std::weak_ptr<policy_type> weak_policy = policy;
    auto done = [weak_session, weak_policy](const std::string& group_id, const std::string& file_id,
                                            std::uint64_t size) {
        // An empty group id marks a failed save. The policy is still reevaluated in that case.
        if (auto stored = weak_session.lock(); stored && !group_id.empty()) {
            stored->add_event(group_id, file_id, static_cast<unsigned long>(size));
        }
        if (auto deciding = weak_policy.lock()) {
            // Evaluating after each stored event lets the count and byte limits fire as soon as
            // they are reached.
            deciding->reevaluate_policies(false, false);
        }
    };
    // A refused job loses the event; the queue only refuses when it was never activated or is full.
    group_event_queue.enqueueJob(std::make_unique<analytic_event_aggregator_detail::group_event_job>(
        event, batch_groups_folder, std::move(done)));
}

// Returns at once, and the removal runs on the background queue. After stop the queue is gone and
// post_background drops the request, so no batch_events_deleted is sent for it.
void analytic_event_aggregator::remove_pending_events(const std::string& job_id,
                                                      const std::string& group_id) {
    const std::weak_ptr<analytic_event_aggregator> weak = weak_from_this();
    post_background([weak, job_id, group_id] {
        if (auto self = weak.lock()) {
            self->remove_now(job_id, group_id);
        }
    });
}

void analytic_event_aggregator::remove_now(const std::string& job_id, const std::string& group_id) {
    vorlat_logging::info("Time to remove pending events! job_id is %s. group_id is %s.\n", job_id.c_str(),
                         group_id.c_str());
    auto stored = current_session();
    // Each path out of this method dispatches batch_events_deleted, with no file lists here, so
    // listeners learn the job ended even when nothing was deleted.
    if (!stored) {
        vorlat_logging::debug("Session data reference gone.\n");
        events::dispatch_global_event<events::batch_events_deleted>(job_id, group_id);
        return;
    }
    const auto removed = stored->remove_pending_events(job_id, group_id);
    const std::size_t count = removed.total_num_items();
    if (count == 0) {
        vorlat_logging::error("No pending removes were removed from session data.\n");
        events::dispatch_global_event<events::batch_events_deleted>(job_id, group_id);
        return;
    }
    vorlat_logging::info("Removed %zu pending events from session data.\n", count);
    std::vector<events::batch_events_deleted::successful_info> deleted;
    std::vector<events::batch_events_deleted::failure_info> failed;
    for (const auto& [removed_group, group] : removed.groups) {
        for (const auto& item : group.items) {
            const fs::path path = serialized_analytic_event_data::generate_file_path(batch_groups_folder,
                                                                                     removed_group, item.id);
            // An empty path is listed as failed with kInvalidId, and nothing is removed.
            if (path.empty()) {
                failed.push_back({item.id, path, analytic_event_aggregator_detail::kInvalidId});
                continue;
            }
            boost::system::error_code error;
            // fs::remove returns false with no error for a path that does not exist, so a file
            // already gone is listed in failed.
            if (fs::remove(path, error) && !error) {
                deleted.push_back({item.id, path});
            } else {
                vorlat_logging::error("Could not delete analytic event at %s. Reason:%s.\n",
                                      path.string().c_str(), error.message().c_str());
                failed.push_back({item.id, path, error.message()});
            }
        }
    }
    const std::size_t deleted_count = deleted.size();
    events::dispatch_global_event<events::batch_events_deleted>(job_id, group_id, std::move(deleted),
                                                                std::move(failed));
    vorlat_logging::info("Erased %zu of %zu analytic events.\n", deleted_count, count);
    // Summary kept in a telemetry flag. Each call overwrites the previous one.
    const json last_removed = {{"id", job_id},
                               {"name", removed.name},
                               {"number_events", count},
                               {"reason", removed.reason},
                               {"total_events_size", removed.total_size()}};
    vorlat_telemetry_flags::Instance().set_flag_value(telemetry_flag::last_removed_batch,
                                                      util::compact_dump(last_removed));
}

// Drains the group queue first, so every event already added is indexed. Then it forces an
// evaluation, which reports reason_forced regardless of limits, and finally drains the background
// queue. That queue is copied out under the lock and flushed without it, because its jobs call
// current_session, which takes members_lock.
void analytic_event_aggregator::flush() {
    try {
        group_event_queue.flush();
    } catch (const std::exception& exception) {
        vorlat_logging::error("Failed to flush or stop group event queue. Exception message:%s\n",
                              exception.what());
    }
    if (policy) {
        policy->reevaluate_policies(false, true);
    }
    if (auto queue = current_background_queue()) {
        queue->flush();
    }
}

void analytic_event_aggregator::stop() {
    // exchange lets stop do its work once. Later calls, including the one from the destructor,
    // return here.
    if (!running.exchange(false)) {
        return;
    }
    try {
        // Flushed before stopping, so events already queued are still written and indexed.
        group_event_queue.flush();
        group_event_queue.stop();
    } catch (const std::exception& exception) {
        vorlat_logging::error("Failed to flush or stop group event queue. Exception message:%s\n",
                              exception.what());
    }
    std::shared_ptr<util::dp_queue> queue;
    {
        std::lock_guard guard(members_lock);
        // Moved out under the lock, so post_background sees null from here on and adds nothing
        // more.
        queue = std::move(aggregator_background_queue);
    }
    // The removals still queued need the index: a batch the service has accepted would otherwise stay
    // on disk and go out again at the next start.
    if (queue) {
        queue->flush();
    }
    std::shared_ptr<serialized_session_data> released; // let go outside the lock
    std::lock_guard guard(members_lock);
    // released is declared before guard, so it is destroyed after the guard unlocks.
    released = std::move(session);
}

// Called by the policy on whichever thread evaluated. mark_events_pending turns the candidates
// into pending jobs. Each job and group gets a batch_events_queued event with its file ids before
// the whole set goes to the owner.
void analytic_event_aggregator::on_batch_request_criteria_met(std::shared_ptr<session_data> candidates,
                                                              std::string reason) {
    auto stored = current_session();
    if (!stored) {
        return;
    }
    auto pending = stored->mark_events_pending(candidates, reason);
    // A null or empty result means nothing was marked, so nothing is announced or handed out.
    if (!pending || pending->empty()) {
        return;
    }
    for (const auto& [job_id, job] : pending->pending.jobs) {
        for (const auto& [group_id, group] : job.groups) {
            std::vector<std::string> file_ids;
            for (const auto& item : group.items) {
                file_ids.push_back(item.id);
            }
            events::dispatch_global_event<events::batch_events_queued>(job_id, group_id, std::move(file_ids));
        }
    }
    hand_out(pending);
}

// The argument is not used. Job ids are read now, but their pending events are fetched later on
// the background queue. The work is dropped if the aggregator or the index is gone by then.
void analytic_event_aggregator::on_resend_pending_events(std::shared_ptr<session_data>) {
    auto stored = current_session();
    if (!stored) {
        return;
    }
    const auto job_ids = stored->get_job_ids();
    const std::weak_ptr<analytic_event_aggregator> weak = weak_from_this();
    const std::weak_ptr<serialized_session_data> weak_session = stored;
    post_background([weak, weak_session, job_ids] {
        auto self = weak.lock();
        auto index = weak_session.lock();
        if (!self || !index) {
            return;
        }
        auto pending = index->get_pending_events(job_ids.begin(), job_ids.end());
        if (pending && !pending->empty()) {
            self->hand_out(pending);
        }
    });
}

void analytic_event_aggregator::hand_out(const std::shared_ptr<pending_data>& pending) const {
    if (callback) {
        callback(pending);
    } else {
        vorlat_logging::error("No callback was set to receive batch events ready to be sent.\n");
    }
}

// Returns a counted copy, so a caller keeps the index alive even if stop releases it meanwhile. It
// is null before start and after stop.
std::shared_ptr<serialized_session_data> analytic_event_aggregator::current_session() const {
    std::lock_guard guard(members_lock);
    return session;
}

void analytic_event_aggregator::post_background(const std::function<void()>& job) const {
    // Posted under the lock, so that stop, which takes the queue out under it and then flushes it,
    // waits for every job posted before and none can be posted after.
    std::lock_guard guard(members_lock);
    if (aggregator_background_queue) {
        util::dp_async(aggregator_background_queue, job);
    }
}

// Copy taken so the queue can be flushed without members_lock held.
std::shared_ptr<util::dp_queue> analytic_event_aggregator::current_background_queue() const {
    std::lock_guard guard(members_lock);
    return aggregator_background_queue;
}

} // namespace kestr::vorlat::aggregator
