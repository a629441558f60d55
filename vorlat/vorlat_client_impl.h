#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorlat/aggregator/analytic_event_aggregator.h"
#include "vorlat/aggregator/analytic_event_data.h"
#include "vorlat/aggregator/pending_data.h"
#include "vorlat/exit_deadline.h"
#include "vorlat/request/batch_event.h"
#include "vorlat/util/dp_queue.h"
#include "vorlat/vorlat_event.h"
#include "vorlat/vorlat_requests.h"

namespace kestr::vorlat {

// The working half of the analytics client: applies the consent rule, stores accepted events through
// the aggregator (or sends an urgent one at once), turns every due batch into one request per job and
// group, and removes a batch's files once the service has answered it.
class vorlat_client_impl {
public:
    vorlat_client_impl();
    ~vorlat_client_impl();
    vorlat_client_impl(const vorlat_client_impl&) = delete;
    vorlat_client_impl& operator=(const vorlat_client_impl&) = delete;

    void start();
    void stop();
    // Sends what is stored, once, when option 8 asks for it; nothing is sent after its deadline.
    void flush_events_on_exit();

    template <typename Event>
    requires std::is_same_v<std::remove_cvref_t<Event>, vorlat_event>
    void add_analytic_event(Event&& event) {
        bool consent = false;
        if (!accepts(event, consent)) {
            return;
        }
        const bool urgent = event.urgent;
        aggregator::analytic_event_data record(std::forward<Event>(event), nullptr, consent);
        if (urgent) {
            send_urgently(std::move(record));
        } else {
            store(record);
        }
    }

    void add_analytic_events(std::string key, const nlohmann::json& batch_header,
                             const std::vector<vorlat_event>& events,
                             std::vector<std::string>&& discarded_ids);
    void send_analytic_event(const aggregator::analytic_event_data& record);
    void on_batch_events_ready(std::shared_ptr<aggregator::pending_data> pending) noexcept;
    void on_send_requests_already(std::unique_ptr<request::batched_request_data> data);
    void ping();
    void get_version();

private:
    // False for an event that may not be sent; it is then reported as rejected.
    bool accepts(const vorlat_event& event, bool& consent) const;
    void store(const aggregator::analytic_event_data& record);
    void send_urgently(aggregator::analytic_event_data&& record);
    // The storage folder of options 24 and 23; empty when option 24 holds no absolute path.
    boost::filesystem::path storage_folder() const;
    std::shared_ptr<util::dp_queue> current_background_queue();

    std::mutex requests_lock;
    std::shared_ptr<vorlat_requests> requests; // guarded by requests_lock
    std::mutex aggregator_lock;
    std::shared_ptr<aggregator::analytic_event_aggregator> event_aggregator; // guarded by aggregator_lock
    request::batch_event batch_builder;
    // Read by batch jobs and the aggregator's threads while start and stop (holding aggregator_lock,
    // which those jobs must not wait for) replace them.
    std::mutex members_lock;
    std::shared_ptr<util::dp_queue> background_queue;                    // guarded by members_lock
    std::weak_ptr<aggregator::analytic_event_aggregator> aggregator_ref; // guarded by members_lock
    // Set once flushing on exit begins; every request layer this client makes obeys it.
    std::shared_ptr<exit_deadline> deadline = std::make_shared<exit_deadline>();
};

} // namespace kestr::vorlat
