/*
 * Runs the analytics library's HTTP exchanges on three job queues, each limited to one job at a
 * time: ordinary requests, urgent requests and connectivity probes. Each ordinary request that
 * gets a job is first recorded in the shared unfinished map. A probe answered 200 calls resume(),
 * which cancels the ordinary jobs still waiting and queues every recorded request again. Any other
 * probe answer pauses the ordinary queue, and any network adapter change starts a new probe.
 * start() needs the object to be owned by a shared_ptr, and once stop() has dropped the queues,
 * start() only logs an error.
 */
#include "vorlat/vorlat_requests.h"

#include <future>
#include <stdexcept>

#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat {

using kestr::concurrent::ConcurrentException;
using kestr::concurrent::JobQueue;
using nlohmann::json;

namespace vorlat_requests_detail {

constexpr const char* kRequestQueueName = "vorlat_job_queue";
constexpr const char* kUrgentQueueName = "vorlat_urgent_job_queue";
constexpr const char* kPingQueueName = "vorlat_network_checker";
// HTTP statuses: 200 is the only probe answer that resumes, and any status from 400 up counts as a
// rejection.
constexpr int kAlive = 200;
constexpr int kFirstRejection = 400;
// The first-line "error" text that marks a rejection of the events themselves, as split off by
// analytic_event_request::parse_response.
constexpr const char* kBadEvents = "bad events:";

// A limit of one concurrent job makes each queue send one request at a time; start() or resume()
// starts the queues, not this.
std::shared_ptr<JobQueue> make_queue(const char* name) {
    auto queue = std::make_shared<JobQueue>(JobQueue::Activated, JobQueue::Default);
    queue->setThreadNamePrefix(name);
    queue->setLimit(JobQueue::MaxConcurrentJobs, 1);
    return queue;
}

// Waiting jobs run as cancelled; a running one finishes first.
void restart_waiting(JobQueue& queue) {
    queue.deactivate();
    queue.activate();
}

// Owned by every copy of an urgent event's callback: when the last copy goes unrun (no address,
// refused, cancelled, queue gone), the waiting sender still gets a result, of status 0.
class result_promise {
public:
    // Runs when the last callback copy is destroyed. If set() never ran, the future gets a default
    // result, so send_analytic_event's wait() returns instead of blocking for good.
    ~result_promise() {
        if (!done.exchange(true)) {
            promise.set_value(request_result{});
        }
    }
    std::future<request_result> get_future() { return promise.get_future(); }
    // done lets only the first of set() and the destructor fill the promise, since a second
    // set_value on a std::promise throws.
    void set(request_result&& result) {
        if (!done.exchange(true)) {
            promise.set_value(std::move(result));
        }
    }

private:
    std::promise<request_result> promise;
    std::atomic<bool> done{false};
};

} // namespace vorlat_requests_detail

// Keys compare by owner, so an entry can still be found through a weak_ptr after its request
// expired; setting the same request again replaces its job.
void vorlat_requests::unfinished_jobs::set(const std::weak_ptr<vorlat_request>& request,
                                           const request_job::job_info& info) {
    std::lock_guard guard(lock);
    jobs[request] = info;
}

// Returns a copy so resume() can queue jobs without holding this lock while callbacks on other
// threads erase entries.
vorlat_requests::unfinished_jobs::map_type vorlat_requests::unfinished_jobs::get_jobs() const {
    std::lock_guard guard(lock);
    return jobs;
}

std::size_t vorlat_requests::unfinished_jobs::erase(const std::weak_ptr<vorlat_request>& request) {
    request_job::job_info removed; // released outside the lock: its callback may own other state
    // Locals are destroyed in reverse order: the guard unlocks first and removed is released after
    // it.
    std::lock_guard guard(lock);
    const auto found = jobs.find(request);
    if (found == jobs.end()) {
        return 0;
    }
    removed = std::move(found->second);
    jobs.erase(found);
    return 1;
}

// All three queues exist from here on, but subscribing to adapter changes waits for start(),
// because shared_from_this() cannot be used inside the constructor.
vorlat_requests::vorlat_requests(std::shared_ptr<const exit_deadline> deadline)
    : unfinished(std::make_shared<unfinished_jobs>()), deadline(std::move(deadline)) {
    vorlat_logging::debug("Creating vorlat requests.\n");
    request_queue.queue = vorlat_requests_detail::make_queue(vorlat_requests_detail::kRequestQueueName);
    urgent_queue.queue = vorlat_requests_detail::make_queue(vorlat_requests_detail::kUrgentQueueName);
    ping_queue.queue = vorlat_requests_detail::make_queue(vorlat_requests_detail::kPingQueueName);
}

// adapters is null when start() never subscribed. Unsubscribing comes before stop(), so no adapter
// event starts a probe while the queues are torn down.
vorlat_requests::~vorlat_requests() {
    vorlat_logging::debug("Destroying vorlat requests.\n");
    if (adapters) {
        adapters->Unsubscribe(*this);
    }
    vorlat_logging::debug("Unregistered from network adapter changes.\n");
    stop();
}

void vorlat_requests::start() {
    vorlat_logging::debug("Starting vorlat_requests.\n");
    {
        // std::scoped_lock takes all three locks together. start() refuses only when all three
        // queues are null, the state stop() leaves.
        std::scoped_lock guard(request_queue.lock, urgent_queue.lock, ping_queue.lock);
        if (!request_queue.queue && !urgent_queue.queue && !ping_queue.queue) {
            vorlat_logging::error("Cannot start vorlat_requests after it has been stopped.\n");
            return;
        }
    }
    // Subscribes once; shared_from_this() throws std::bad_weak_ptr if no shared_ptr owns this
    // object.
    if (!adapters) {
        adapters = thekogans::stream::Adapters::Instance();
        adapters->Subscribe(shared_from_this());
    }
    vorlat_logging::debug("Registered for network adapter changes.\n");
    // ping_started is still false here, so the probe is queued without starting the ping queue and
    // runs once that queue starts below. The ordinary queue is not started here; it starts only
    // through resume() after a 200 probe.
    evaluate_network_connection_state();
    {
        std::lock_guard guard(urgent_queue.lock);
        try {
            if (urgent_queue.queue) {
                urgent_queue.queue->start();
            }
        } catch (const ConcurrentException& exception) {
            vorlat_logging::error("Failed to start urgent request queue. Exception message: %s.\n",
                                  exception.what());
        }
    }
    // ping_started becomes true only after start() returned, so later probes start the queue again
    // after restarting it.
    std::lock_guard guard(ping_queue.lock);
    try {
        if (ping_queue.queue) {
            ping_queue.queue->start();
            ping_started = true;
        }
    } catch (const ConcurrentException& exception) {
        vorlat_logging::error("Failed to start ping request queue. Exception message: %s.\n",
                              exception.what());
    }
}

void vorlat_requests::stop() {
    vorlat_logging::debug("Stopping vorlat_requests.\n");
    std::shared_ptr<JobQueue> released;
    {
        std::lock_guard guard(ping_queue.lock);
        ping_queue_present = false;
        released = std::move(ping_queue.queue);
    }
    // Destroyed outside the lock: a running probe finishes first and may resume or pause.
    released.reset();
    // Each queue is deactivated and then dropped under its own lock; exceptions from deactivate
    // are swallowed so the queue is still dropped.
    for (guarded_queue* held : {&request_queue, &urgent_queue}) {
        std::lock_guard guard(held->lock);
        if (held->queue) {
            try {
                held->queue->deactivate();
            } catch (const std::exception&) {
            }
            held->queue.reset();
        }
    }
}

// Stops only the ordinary queue; the urgent and ping queues keep running.
void vorlat_requests::pause() {
    std::lock_guard guard(request_queue.lock);
    vorlat_logging::debug("Pausing vorlat_requests.\n");
    if (!request_queue.queue) {
        vorlat_logging::debug("Cannot pause vorlat_requests. The request queue is gone. vorlat_requests "
                              "could be destructing.\n");
        return;
    }
    try {
        request_queue.queue->stop();
    } catch (const ConcurrentException& exception) {
        vorlat_logging::error("Cannot pause vorlat_requests. Exception message: %s.\n", exception.what());
    }
}

// Replaces the ordinary queue's waiting jobs with one job per recorded request, then starts the
// queue. For example, with three requests recorded and two of them waiting, the two waiting jobs
// are cancelled and three jobs are queued.
void vorlat_requests::resume() {
    std::lock_guard guard(request_queue.lock);
    vorlat_logging::debug("Resuming vorlat_requests.\n");
    if (!request_queue.queue) {
        vorlat_logging::debug("Cannot resume vorlat_requests. The request queue is gone. vorlat_requests "
                              "could be destructing.\n");
        return;
    }
    if (!ping_queue_present) {
        vorlat_logging::warning("Just so you know, the PING queue is gone.\n");
    }
    vorlat_logging::debug("Stopping request queue to avoid inserting duplicate jobs.\n");
    try {
        vorlat_requests_detail::restart_waiting(*request_queue.queue);
    } catch (const std::exception&) {
        vorlat_logging::debug("Request queue already stopped.\n");
    }
    if (unfinished) {
        const auto jobs = unfinished->get_jobs();
        vorlat_logging::debug("Re-entering %d unfinished jobs into the request queue.\n",
                              static_cast<int>(jobs.size()));
        for (const auto& [request, info] : jobs) {
            request_queue.queue->enqueueJob(std::make_unique<request_job>(info));
        }
    }
    vorlat_logging::debug("Resuming requests job queue.\n");
    try {
        request_queue.queue->start();
    } catch (const ConcurrentException& exception) {
        vorlat_logging::error("Cannot resume the request queue. Exception message: %s.\n", exception.what());
    }
}

// Holds the ordinary queue's lock for the whole flush, so queue_request and resume() wait until it
// returns.
void vorlat_requests::flush() {
    std::lock_guard guard(request_queue.lock);
    vorlat_logging::debug("Flushing vorlat_requests.\n");
    if (!request_queue.queue) {
        vorlat_logging::debug("Cannot flush vorlat_requests. The request queue is gone. vorlat_requests "
                              "could be destructing.\n");
        return;
    }
    vorlat_logging::info("Flushing vorlat_requests.\n");
    try {
        request_queue.queue->flush();
    } catch (const ConcurrentException& exception) {
        vorlat_logging::error("Cannot flush vorlat_requests. Exception message: %s.\n", exception.what());
    }
}

void vorlat_requests::set_url(const std::string& address) {
    std::lock_guard guard(settings_lock);
    url = address;
    vorlat_logging::debug("Ingester URL set to \"%s\". \n", url.c_str());
}

// The copy is taken under the lock, and the error is logged and thrown after the lock is released,
// so no sink runs while settings_lock is held.
std::string vorlat_requests::get_url() const {
    std::string copy;
    {
        std::lock_guard guard(settings_lock);
        copy = url;
    }
    if (copy.empty()) {
        vorlat_logging::error("URL is undefined. get_url() will throw exception. \n");
        throw std::runtime_error("URL is undefined. Configure with set_url()");
    }
    return copy;
}

void vorlat_requests::set_useragent(const std::string& text) {
    std::lock_guard guard(settings_lock);
    user_agent = text;
    vorlat_logging::debug("User-Agent string set to \"%s\". \n", user_agent.c_str());
}

// An empty user agent, whether never set or set to "", falls back to default_user_agent.
std::string vorlat_requests::get_useragent() const {
    std::lock_guard guard(settings_lock);
    return user_agent.empty() ? default_user_agent : user_agent;
}

// Each job takes the address and User-Agent as they are now, so a later set_url does not change
// jobs already made, including those resume() queues again from their records.
std::optional<request_job::job_info>
vorlat_requests::make_job_info(std::shared_ptr<vorlat_request> request,
                               const request_job::callback_type& callback) const {
    try {
        return request_job::job_info{get_url(), get_useragent(), std::move(request), callback, deadline};
    } catch (const std::runtime_error&) {
        return std::nullopt; // get_url has said why
    }
}

// Each call cancels the probes still waiting and queues a fresh one, so a burst of adapter events
// ends in one new probe rather than a backlog.
void vorlat_requests::evaluate_network_connection_state() {
    vorlat_logging::info(
        "I've been told to evaluate the network connection state with the analytics server.\n");
    std::lock_guard guard(ping_queue.lock);
    if (!ping_queue.queue) {
        vorlat_logging::debug(
            "We won't be able to PING the analytics server for connectivity. vorlat_requests was stopped.\n");
        return;
    }
    vorlat_logging::debug("Stopping pending PING requests.\n");
    try {
        vorlat_requests_detail::restart_waiting(*ping_queue.queue);
        // A started queue stays started, so the new probe runs at once.
        if (ping_started) {
            ping_queue.queue->start();
        }
    } catch (const std::exception&) {
    }
    auto info = make_job_info(std::make_shared<ping_request>(),
                              [this](request_result&& result) { on_probe_result(std::move(result)); });
    // info is empty when no address is set; nothing is queued then and only the failure is logged.
    if (info && ping_queue.queue->enqueueJob(std::make_unique<request_job>(*info))) {
        vorlat_logging::debug("Queued a job to PING the analytics server for connectivity.\n");
    } else {
        vorlat_logging::debug("Failed to queue a job to PING the analytics server for connectivity.\n");
    }
}

// Status 200 resumes the ordinary queue, and anything else pauses it. A 503, for example, logs the
// HTTP error, while status 0 logs the transport error and the details' "message".
void vorlat_requests::on_probe_result(request_result&& result) {
    if (result.status_code == vorlat_requests_detail::kAlive) {
        vorlat_logging::debug("Analytics server is alive and well.\n");
        resume();
        return;
    }
    if (result.status_code != 0) {
        vorlat_logging::error("Analytics server is not alive, or so it seems.\n");
        vorlat_logging::error("Ping result (HTTP %d) error message: %s.\n", result.status_code,
                              result.text.c_str());
    } else {
        vorlat_logging::error("Can't determine if the analytics server is alive.\n");
        const std::string message = result.details.value("message", std::string());
        vorlat_logging::error("Ping result (CPR %d) error message: %s.\n", result.transport_error,
                              message.c_str());
    }
    pause();
}

// The record is made before the enqueue and is kept if the queue is gone or enqueueJob refuses the
// job, so it stays in the unfinished map.
void vorlat_requests::queue_request(std::shared_ptr<vorlat_request> request,
                                    const request_job::callback_type& callback) {
    auto info = make_job_info(request, callback);
    if (!info) {
        return;
    }
    // Recorded and queued under the queue's lock, as resume() re-queues: a resume between the two
    // would queue the recorded request, and this call would queue it once more.
    std::lock_guard guard(request_queue.lock);
    if (unfinished) {
        unfinished->set(request, *info);
    } else {
        vorlat_logging::debug(
            "Cannot add request to unfinished jobs queue. That queue is gone. vorlat_requests "
            "could be destructing.\n");
    }
    if (!request_queue.queue) {
        vorlat_logging::debug("Cannot add request to request queue. The request queue is gone. "
                              "vorlat_requests could be destructing.\n");
        return;
    }
    const std::string endpoint = request->get_endpoint();
    if (request_queue.queue->enqueueJob(std::make_unique<request_job>(*info))) {
        vorlat_logging::info("Added a request to the request queue; endpoint is %s. \n", endpoint.c_str());
    } else {
        vorlat_logging::error("Failed to add a request to the request queue; endpoint is %s. \n",
                              endpoint.c_str());
    }
}

// Urgent requests are never recorded, so resume() never sends them again; they run when the urgent
// queue started in start() reaches them, whatever the probe found.
void vorlat_requests::expedite_request(std::shared_ptr<vorlat_request> request,
                                       const request_job::callback_type& callback) {
    auto info = make_job_info(request, callback);
    if (!info) {
        return;
    }
    std::lock_guard guard(urgent_queue.lock);
    if (!urgent_queue.queue) {
        vorlat_logging::debug("Cannot add request to urgent request queue. The urgent request queue is gone. "
                              "vorlat_requests could be destructing.\n");
        return;
    }
    const std::string endpoint = request->get_endpoint();
    if (urgent_queue.queue->enqueueJob(std::make_unique<request_job>(*info))) {
        vorlat_logging::info("Expedited a request to urgent request queue; endpoint is %s. \n",
                             endpoint.c_str());
    } else {
        vorlat_logging::error("Failed to expedite a request to urgent request queue; endpoint is %s. \n",
                              endpoint.c_str());
    }
}

void vorlat_requests::erase_unfinished(const std::weak_ptr<vorlat_request>& request) {
    if (unfinished) {
        unfinished->erase(request);
    }
}

// Goes through the ordinary queue, so it waits for a 200 probe. The callback erases the record on
// any answer, status 0 included, before reporting it.
void vorlat_requests::ping(ping_callback callback) {
    auto request = std::make_shared<ping_request>();
    // Captured weakly because the callback is stored in this request's own entry; a strong capture
    // would keep the map, or the request, alive through itself.
    const std::weak_ptr<unfinished_jobs> weak_unfinished = unfinished;
    const std::weak_ptr<vorlat_request> weak_request = request;
    queue_request(request, [weak_unfinished, weak_request, callback](request_result&& result) {
        if (auto jobs = weak_unfinished.lock()) {
            jobs->erase(weak_request);
        }
        callback(result.status_code, std::move(result.text));
    });
}

// A status of 400 or more reports request_failed. For a lower status, details with no string
// detail.name or detail.version (status 0 included) report invalid_response. Details
// {"detail":{"name":"x","version":"1"}} yield "x", "1" and ok.
void vorlat_requests::get_version(version_callback callback) {
    auto request = std::make_shared<version_request>();
    const std::weak_ptr<unfinished_jobs> weak_unfinished = unfinished;
    const std::weak_ptr<vorlat_request> weak_request = request;
    queue_request(request, [weak_unfinished, weak_request, callback](request_result&& result) {
        if (auto jobs = weak_unfinished.lock()) {
            jobs->erase(weak_request);
        }
        if (result.status_code >= vorlat_requests_detail::kFirstRejection) {
            callback({}, {}, {error_code::request_failed, std::move(result.details)});
            return;
        }
        std::string name;
        std::string version;
        try {
            const json& detail = result.details.at("detail");
            name = detail.at("name").get<std::string>();
            version = detail.at("version").get<std::string>();
        } catch (const json::exception&) {
            callback({}, {}, {error_code::invalid_response, std::move(result.details)});
            return;
        }
        callback(std::move(name), std::move(version), {error_code::ok, std::move(result.details)});
    });
}

// Status 0 reports network_error and keeps the record, so the batch is sent again on the next
// resume(). Any other status erases the record. A status below 400 is ok. From 400 up, an "error"
// of exactly "bad events:" gives bad_events with the server's detail, and anything else gives
// server_error with all details. A 400 body "bad events:\n{...}" thus becomes bad_events.
void vorlat_requests::add_analytic_events(const json& batch_header, const std::vector<vorlat_event>& events,
                                          events_callback callback) {
    auto request = std::make_shared<analytic_event_request>(events, batch_header);
    const std::weak_ptr<vorlat_request> weak_request = request;
    // The request must not own itself through its own entry's callback.
    queue_request(request, [this, weak_request, callback](request_result&& result) {
        if (result.status_code == 0) {
            callback({error_code::network_error, result.details.value("message", json())});
            return;
        }
        erase_unfinished(weak_request);
        if (result.status_code < vorlat_requests_detail::kFirstRejection) {
            callback({error_code::ok, json()});
            return;
        }
        // contains() is checked first because operator[] on this non-const json would insert a
        // null "error".
        const json& error = result.details.contains("error") ? result.details["error"] : json();
        if (error.is_string() && error.get<std::string>() == vorlat_requests_detail::kBadEvents) {
            callback({error_code::bad_events, result.details.value("detail", json())});
        } else {
            callback({error_code::server_error, std::move(result.details)});
        }
    });
}

// Uses the urgent queue, so it does not wait for a probe.
void vorlat_requests::send_analytic_event(const json& batch_header, const vorlat_event& event) {
    auto request = std::make_shared<analytic_event_request>(std::vector<vorlat_event>{event}, batch_header);
    std::future<request_result> answered;
    {
        // Scoped so that after the block only callback copies own the holder. When no address is
        // set none is kept, and the destructor makes the future ready at once.
        auto guard = std::make_shared<vorlat_requests_detail::result_promise>();
        answered = guard->get_future();
        expedite_request(request, [guard](request_result&& result) { guard->set(std::move(result)); });
    }
    answered.wait();
}

// Adding, removing or changing any adapter starts a fresh probe, whose answer resumes or pauses
// the ordinary queue.
void vorlat_requests::OnAdaptersAdapterAdded(const thekogans::stream::AdapterAddresses& adapter) {
    vorlat_logging::debug("vorlat_requests::HandleAdapterAdded, name: %s.\n", adapter.name.c_str());
    evaluate_network_connection_state();
}

void vorlat_requests::OnAdaptersAdapterDeleted(const thekogans::stream::AdapterAddresses& adapter) {
    vorlat_logging::debug("vorlat_requests::HandleAdapterDeleted, name: %s.\n", adapter.name.c_str());
    evaluate_network_connection_state();
}

void vorlat_requests::OnAdaptersAdapterChanged(const thekogans::stream::AdapterAddresses&,
                                               const thekogans::stream::AdapterAddresses&) {
    vorlat_logging::debug("vorlat_requests::HandleAdapterChanged.\n");
    evaluate_network_connection_state();
}

} // namespace kestr::vorlat
