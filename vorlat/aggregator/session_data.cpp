/*
 * Keeps the in-memory index of active and pending events behind session_lock and moves events from
 * active groups into a new job when they are marked pending. Each method holds the lock for its
 * whole update and calls the optional on_change handler before releasing it, so a handler that
 * saves always sees a consistent index. Methods that change the active count publish it to
 * telemetry. Jobs leave the index one group at a time through remove_pending_events.
 */
#include "vorlat/aggregator/session_data.h"

#include <algorithm>

#include "vorlat/util/support_library.h"
#include "vorlat/vorlat_option_flags.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace kestr::vorlat::aggregator {

using namespace internal_session_data;

namespace session_data_detail {

// An empty handler is skipped.
void notify(const session_data::change_handler& on_change) {
    if (on_change) {
        on_change();
    }
}

// Moves the items that `taken` lists to the end of `items`, keeping the order of both parts, and
// returns them; they leave `items`.
std::vector<event_info> take_listed(std::vector<event_info>& items, const std::vector<event_info>& taken) {
    // Unlisted items are placed before listed ones, and each part keeps its order. For example,
    // items [a,b,c] with taken [b] become [a,c,b]; the result is [b] and items is left as [a,c].
    // Matching uses event_info equality.
    auto moved = std::stable_partition(items.begin(), items.end(), [&](const event_info& item) {
        return std::find(taken.begin(), taken.end(), item) == taken.end();
    });
    std::vector<event_info> result(moved, items.end());
    items.erase(moved, items.end());
    return result;
}

} // namespace session_data_detail

session_data::session_data(const session_data& other) {
    // Only the source is locked, because the new copy is not shared yet.
    std::lock_guard guard(other.session_lock);
    index = other.index;
}

std::uint64_t session_data::get_last_reset_time() const {
    std::lock_guard guard(session_lock);
    return index.last_reset;
}

void session_data::set_last_reset_time(unsigned long long value, const change_handler& on_change) {
    std::lock_guard guard(session_lock);
    index.last_reset = value;
    session_data_detail::notify(on_change);
}

void session_data::add_event(const std::string& group_id, const std::string& file_id, unsigned long size,
                             const change_handler& on_change) {
    std::lock_guard guard(session_lock);
    // operator[] creates the group when its first event arrives.
    index.active.groups[group_id].items.push_back({file_id, size});
    publish_active_count();
    session_data_detail::notify(on_change);
}

std::shared_ptr<pending_data> session_data::mark_events_pending(const std::shared_ptr<session_data>& candidates,
                                                                const std::string& reason,
                                                                const change_handler& on_change) {
    // A null candidate set returns before locking, so no handler runs and no file is written.
    if (!candidates) {
        vorlat_logging::error("Have no events to mark pending because reference is nil.\n");
        return nullptr;
    }
    vorlat_logging::info("Marking events as pending, reason: %s.\n", reason.c_str());
    // Another index is copied under its own lock first; this one is read under the lock taken below.
    std::unique_ptr<session_data> copy;
    // Another index is copied before this lock is taken, so the two locks are never held together.
    // Copying this index would deadlock, because its std::mutex is not recursive.
    if (candidates.get() != this) {
        copy = std::make_unique<session_data>(*candidates);
    }
    std::lock_guard guard(session_lock);
    const active& offered = copy ? copy->index.active : index.active;
    auto result = pending_data::create_instance();
    // Each call makes a new job id, so events are never merged into an earlier job.
    const std::string job_id = util::uuid::generate_random_uuid_string();
    std::string name;
    // The job name stays empty when the option flag is not set.
    vorlat_option_flags::Instance().get_flag_value(option_flag::pending_batch_name, name);

    // Offered groups are copied first: when the candidates are this index, `offered` changes below.
    const group_map offered_groups = offered.groups;
    // Only groups present in both this index and the candidates are looked at. Groups emptied by
    // the move stay in active.
    for (auto& [group_id, group] : index.active.groups) {
        auto listed = offered_groups.find(group_id);
        if (listed == offered_groups.end()) {
            continue;
        }
        std::vector<event_info> moved = session_data_detail::take_listed(group.items, listed->second.items);
        // A job entry is created only for groups that actually gave up events. If nothing moves,
        // the result is empty, but the handler still runs.
        if (moved.empty()) {
            continue;
        }
        // The same events go into both the returned batch and this index's pending jobs, as
        // separate copies.
        for (pending* target : {&result->pending, &index.pending}) {
            pending_batches& job = target->jobs[job_id];
            job.name = name;
            job.reason = reason;
            auto& items = job.groups[group_id].items;
            items.insert(items.end(), moved.begin(), moved.end());
        }
    }
    publish_active_count();
    session_data_detail::notify(on_change);
    vorlat_logging::debug("Pending events empty? Answer: %s.\n", result->empty() ? "true" : "false");
    return result;
}

pending_batches session_data::remove_pending_events(const std::string& job_id, const std::string& group_id,
                                                    const change_handler& on_change) {
    vorlat_logging::info("Removing pending events... job_id is %s, group_id is %s.\n", job_id.c_str(),
                         group_id.c_str());
    std::lock_guard guard(session_lock);
    auto job = index.pending.jobs.find(job_id);
    if (job == index.pending.jobs.end()) {
        vorlat_logging::info("There are no pending events to remove from job_id %s.\n", job_id.c_str());
        // An unknown job or group returns an empty batch and does not call the handler.
        return {};
    }
    auto group = job->second.groups.find(group_id);
    if (group == job->second.groups.end()) {
        vorlat_logging::info("There are no pending events to remove from group_id %s.\n", group_id.c_str());
        return {};
    }
    pending_batches removed;
    removed.name = job->second.name;
    removed.reason = job->second.reason;
    // The group entry is moved out whole, with its id and items.
    removed.groups.insert(std::move(*group));
    job->second.groups.erase(group);
    // A job is removed once its last group goes, so get_job_ids stops listing it.
    if (job->second.groups.empty()) {
        index.pending.jobs.erase(job);
    }
    session_data_detail::notify(on_change);
    return removed;
}

bool session_data::has_pending_events() const {
    std::lock_guard guard(session_lock);
    // A job whose groups hold no items counts as not pending.
    return !index.pending.empty();
}

std::vector<std::string> session_data::get_job_ids() const {
    std::lock_guard guard(session_lock);
    std::vector<std::string> ids;
    // Ids come out in the order the map keeps them.
    for (const auto& [id, job] : index.pending.jobs) {
        ids.push_back(id);
    }
    return ids;
}

std::size_t session_data::get_total_event_count() const {
    std::lock_guard guard(session_lock);
    return index.active.total_num_items();
}

std::uint64_t session_data::get_total_size() const {
    std::lock_guard guard(session_lock);
    return index.active.total_size();
}

void session_data::publish_active_count() const {
    // The index is read without locking here, following the rule for this method.
    vorlat_telemetry_flags::Instance().set_flag_value_num(
        telemetry_flag::active_event_count, static_cast<unsigned long long>(index.active.total_num_items()));
}

} // namespace kestr::vorlat::aggregator
