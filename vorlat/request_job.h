#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "kestr/concurrent/Job.h"
#include "vorlat/exit_deadline.h"
#include "vorlat/vorlat_request.h"

namespace kestr::vorlat {

// The raw outcome of one exchange with the analytics service.
struct request_result {
    int status_code = 0;     // 0 when no HTTP response arrived
    int transport_error = 0; // the HTTP client's code; 0 when the transfer succeeded
    nlohmann::json details = nlohmann::json::object();
    std::string text;
};

// One HTTP exchange for one request, run on a request queue; it never retries. A cancelled job, or one
// that begins after its exit deadline, sends nothing and calls nothing; a transfer running when the
// deadline passes ends with status 0.
class request_job : public kestr::concurrent::Job {
public:
    using callback_type = std::function<void(request_result&&)>;

    // Everything needed to make the job again.
    struct job_info {
        std::string url;
        std::string user_agent;
        std::shared_ptr<vorlat_request> request;
        callback_type callback;
        std::shared_ptr<const exit_deadline> deadline; // none: no deadline
    };

    static constexpr std::chrono::milliseconds default_timeout{30000};

    request_job(const std::string& url, const std::string& user_agent,
                std::shared_ptr<vorlat_request> request, const callback_type& callback);
    explicit request_job(const job_info& info);

    void execute(bool cancelled) override;
    job_info get_job_info() const { return info; }

    // The whole-transfer time-out of later exchanges; tests shorten it.
    static void set_exchange_timeout(std::chrono::milliseconds timeout);

private:
    bool past_deadline() const { return info.deadline && info.deadline->passed(); }

    job_info info;
};

} // namespace kestr::vorlat
