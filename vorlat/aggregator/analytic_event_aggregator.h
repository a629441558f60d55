#pragma once

#include <atomic>
#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kestr/concurrent/JobQueue.h"
#include "vorlat/aggregator/analytic_event_aggregator_policy.h"
#include "vorlat/aggregator/analytic_event_data.h"
#include "vorlat/aggregator/pending_data.h"
#include "vorlat/aggregator/serialized_session_data.h"
#include "vorlat/aggregator/session_data.h"
#include "vorlat/util/base_object.h"
#include "vorlat/util/dp_queue.h"

namespace kestr::vorlat::aggregator {

// The grouping rule: the batch header stored with an event and the id of its group, a digest of the
// seven header properties that must be equal within one request.
struct group_event_by_batch_properties {
    static std::pair<nlohmann::json, std::string> get_group_id(const analytic_event_data& event);
};

// Stores every ordinary event in its group's folder under "batch", indexes it in "session.json",
// and hands the stored events to its owner as a pending job when the policy finds a batch due.
// Must be owned by a std::shared_ptr before start.
class analytic_event_aggregator : public util::shared_object<analytic_event_aggregator> {
public:
    using policy_type = analytic_event_aggregator_policy<session_data>;
    using batch_callback = std::function<void(std::shared_ptr<pending_data>)>;

    analytic_event_aggregator();
    ~analytic_event_aggregator() override;

    void set_storage_folder(const boost::filesystem::path& storage_folder);
    std::string get_batch_groups_folder() const { return batch_groups_folder; }
    void set_callback(batch_callback function) { callback = std::move(function); }

    void start();
    void add_event(const analytic_event_data& event);
    void remove_pending_events(const std::string& job_id, const std::string& group_id);
    void flush();
    void stop();

    void on_batch_request_criteria_met(std::shared_ptr<session_data> candidates, std::string reason);
    void on_resend_pending_events(std::shared_ptr<session_data> ignored);

private:
    std::shared_ptr<serialized_session_data> current_session() const;
    std::shared_ptr<util::dp_queue> current_background_queue() const;
    void remove_now(const std::string& job_id, const std::string& group_id);
    void hand_out(const std::shared_ptr<pending_data>& pending) const;
    void post_background(const std::function<void()>& job) const;

    kestr::concurrent::JobQueue group_event_queue;
    std::string storage_folder;
    std::string batch_groups_folder;
    boost::filesystem::path session_file_path;
    // The timer's thread and the request layer's thread read these while stop releases them.
    mutable std::mutex members_lock;
    std::shared_ptr<util::dp_queue> aggregator_background_queue; // guarded by members_lock
    std::shared_ptr<serialized_session_data> session;            // guarded by members_lock
    std::shared_ptr<policy_type> policy;
    batch_callback callback;
    std::atomic<bool> running{false};
};

} // namespace kestr::vorlat::aggregator
