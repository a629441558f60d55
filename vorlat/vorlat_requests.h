#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kestr/concurrent/JobQueue.h"
#include "platform/adapters/Adapters.h"
#include "vorlat/exit_deadline.h"
#include "vorlat/request_job.h"
#include "vorlat/vorlat_event.h"
#include "vorlat/vorlat_request.h"

namespace kestr::vorlat {

enum class error_code : std::int32_t {
    ok = 0,
    request_failed = 1,
    invalid_response = 2,
    network_error = 3,
    bad_events = 4,
    server_error = 5,
};

// The transport front of the analytics library: three one-at-a-time queues (ordinary, urgent,
// connectivity probe), the service's address and User-Agent, and every ordinary request whose answer
// has not been handled yet, so that a probe answered 200 can send it again. Ordinary requests run
// only after such a probe. Owned by a std::shared_ptr (it subscribes to adapter changes weakly).
class vorlat_requests : public thekogans::stream::AdaptersEvents,
                        public std::enable_shared_from_this<vorlat_requests> {
public:
    using request_job = kestr::vorlat::request_job;
    using request_result = kestr::vorlat::request_result;

    template <typename E, typename T>
    struct generic_result {
        E code;
        T value;
    };
    using events_result = generic_result<error_code, nlohmann::json>;
    using events_callback = std::function<void(events_result&&)>;
    using ping_callback = std::function<void(int, std::string&&)>;
    using version_callback = std::function<void(std::string&& name, std::string&& version, events_result&&)>;

    // The requests sent but not yet answered, ordered by request object.
    class unfinished_jobs {
    public:
        using map_type = std::map<std::weak_ptr<vorlat_request>, request_job::job_info,
                                  std::owner_less<std::weak_ptr<vorlat_request>>>;

        void set(const std::weak_ptr<vorlat_request>& request, const request_job::job_info& info);
        map_type get_jobs() const;
        std::size_t erase(const std::weak_ptr<vorlat_request>& request);

    private:
        mutable std::mutex lock;
        map_type jobs; // guarded by lock
    };

    static constexpr const char* default_user_agent = "kestrunconfigured/1.0";

    // Jobs made here stop at `deadline` once it is set; none: no deadline.
    explicit vorlat_requests(std::shared_ptr<const exit_deadline> deadline = nullptr);
    ~vorlat_requests() override;
    vorlat_requests(const vorlat_requests&) = delete;
    vorlat_requests& operator=(const vorlat_requests&) = delete;

    void start();
    void stop();
    void pause();
    void resume();
    void flush();

    void set_url(const std::string& url);
    // Throws std::runtime_error when no address is set.
    std::string get_url() const;
    void set_useragent(const std::string& user_agent);
    std::string get_useragent() const;

    void evaluate_network_connection_state();

    void ping(ping_callback callback);
    void get_version(version_callback callback);
    void add_analytic_events(const nlohmann::json& batch_header, const std::vector<vorlat_event>& events,
                             events_callback callback);
    // Blocks until the exchange is over, or until its job is gone unrun.
    void send_analytic_event(const nlohmann::json& batch_header, const vorlat_event& event);

    void queue_request(std::shared_ptr<vorlat_request> request, const request_job::callback_type& callback);
    void expedite_request(std::shared_ptr<vorlat_request> request,
                          const request_job::callback_type& callback);

    void OnAdaptersAdapterAdded(const thekogans::stream::AdapterAddresses& adapter) override;
    void OnAdaptersAdapterDeleted(const thekogans::stream::AdapterAddresses& adapter) override;
    void OnAdaptersAdapterChanged(const thekogans::stream::AdapterAddresses& before,
                                  const thekogans::stream::AdapterAddresses& after) override;

private:
    struct guarded_queue {
        std::mutex lock;
        std::shared_ptr<kestr::concurrent::JobQueue> queue; // guarded by lock
    };

    // Empty when no address is set: the job is then neither recorded nor queued.
    std::optional<request_job::job_info> make_job_info(std::shared_ptr<vorlat_request> request,
                                                       const request_job::callback_type& callback) const;
    void on_probe_result(request_result&& result);
    void erase_unfinished(const std::weak_ptr<vorlat_request>& request);

    std::string user_agent;
    std::string url;
    mutable std::mutex settings_lock;
    guarded_queue request_queue;
    guarded_queue urgent_queue;
    guarded_queue ping_queue;
    bool ping_started = false; // guarded by ping_queue.lock
    // Read by resume(), which runs on the probe's worker while evaluate_network_connection_state may
    // hold the ping queue's lock waiting for that very probe.
    std::atomic<bool> ping_queue_present{true};
    std::shared_ptr<unfinished_jobs> unfinished;
    std::shared_ptr<const exit_deadline> deadline;
    // The producer subscribed to in start(); none before.
    std::shared_ptr<thekogans::stream::Adapters> adapters;
};

} // namespace kestr::vorlat
