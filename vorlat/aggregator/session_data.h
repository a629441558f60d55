#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorlat/aggregator/pending_data.h"
#include "vorlat/aggregator/session_records.h"

namespace kestr::vorlat::aggregator {

// The store's table of contents in memory: per group the stored event files ("active"), and per job
// the groups handed out for sending ("pending"). Every operation runs under one lock; `on_change`
// runs, when set, before the lock is released.
class session_data {
public:
    using change_handler = std::function<void()>;

    session_data() = default;
    // Copies the index only; the copy has a lock of its own.
    session_data(const session_data& other);
    session_data& operator=(const session_data&) = delete;
    virtual ~session_data() = default;

    std::uint64_t get_last_reset_time() const;
    void set_last_reset_time(unsigned long long value, const change_handler& on_change);
    void add_event(const std::string& group_id, const std::string& file_id, unsigned long size,
                   const change_handler& on_change);
    // Moves every active event that the candidates also list into one new job; null without
    // candidates.
    std::shared_ptr<pending_data> mark_events_pending(const std::shared_ptr<session_data>& candidates,
                                                      const std::string& reason, const change_handler& on_change);
    // What was removed: that group of that job, with the job's name and reason.
    internal_session_data::pending_batches remove_pending_events(const std::string& job_id,
                                                                 const std::string& group_id,
                                                                 const change_handler& on_change);
    // Copies of the listed jobs that exist.
    template <typename Iterator>
    std::shared_ptr<pending_data> get_pending_events(Iterator first, Iterator last) const {
        auto result = pending_data::create_instance();
        std::lock_guard guard(session_lock);
        for (; first != last; ++first) {
            if (auto found = index.pending.jobs.find(*first); found != index.pending.jobs.end()) {
                result->pending.jobs.insert(*found);
            }
        }
        return result;
    }

    bool has_pending_events() const;
    std::vector<std::string> get_job_ids() const;
    std::size_t get_total_event_count() const;
    std::uint64_t get_total_size() const;

protected:
    // Telemetry flag 0: the number of active events (session_lock held).
    void publish_active_count() const;

    mutable std::mutex session_lock;
    internal_session_data::root index; // guarded by session_lock, but while the owner is being built
};

} // namespace kestr::vorlat::aggregator
