/*
 * Turns the pending data for a due batch back into events read from their stored files. It walks
 * every job, then every group, then every item in order, while holding the lock on the pending
 * data. For each item it loads the event's file from the batch folder and records it under its job
 * and group in a batched_request_data. set_storage_folder decides where those files are read, so
 * it must be called before generate_request.
 */
#include "vorlat/request/batch_event.h"

#include <stdexcept>

#include "vorlat/aggregator/serialized_analytic_event_data.h"
#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat::request {

void batch_event::set_storage_folder(const boost::filesystem::path& storage_folder) {
    // The folder is kept as text below the storage folder; for example, "/data" becomes
    // "/data/batch".
    batch_groups_folder = (storage_folder / "batch").string();
    vorlat_logging::info("batch folder: %s\n", batch_groups_folder.c_str());
}

std::unique_ptr<batched_request_data> batch_event::generate_request(
    std::shared_ptr<aggregator::pending_data> pending) const {
    if (!pending) {
        throw std::runtime_error("Cannot generate a request if pending data is nil");
    }
    auto result = batched_request_data::create_instance();
    // The lock is held for the whole walk, file reads included, so the pending data cannot change
    // underneath the loops; anyone else taking this lock waits through that I/O.
    std::lock_guard guard(pending->lock);
    for (const auto& [job_id, job] : pending->pending.jobs) {
        vorlat_logging::info("Reading events for job %s.\n", job_id.c_str());
        for (const auto& [group_id, group] : job.groups) {
            vorlat_logging::info("Generating batch request for group %s.\n", group_id.c_str());
            for (const auto& item : group.items) {
                vorlat_logging::debug("Reading JSON for analytic event id %s.\n", item.id.c_str());
                // The path comes only from the checked ids: a refused id reads as unreadable.
                aggregator::serialized_analytic_event_data file(batch_groups_folder, group_id, item.id);
                // operator[] creates the job and group entries on first use, so a group appears in
                // the result for each item it has, even when every file is unreadable.
                auto& entries = result->jobs[job_id][group_id];
                if (file.get_last_load_result().first) {
                    entries.emplace_back(item.id, file.get_event(), file.get_batch_header());
                } else {
                    vorlat_logging::error("Unable to read analytic event data! Skpping event id %s.\n", item.id.c_str());
                    // An unreadable event keeps only its id, so the caller can still account for
                    // it.
                    entries.emplace_back(item.id);
                }
            }
        }
    }
    return result;
}

} // namespace kestr::vorlat::request
