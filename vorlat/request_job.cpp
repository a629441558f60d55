/*
 * Runs one HTTP exchange for one vorlat_request and reports its outcome through a callback.
 * execute builds the request with fixed headers, a URL of the base plus the endpoint, the shared
 * time-out and an optional abandon check tied to the exit deadline. It then applies the configured
 * delay, checks the cancel flag and the deadline, and sends a GET or a POST. The response becomes
 * a request_result whose details tell transport failures from server answers. The time-out is
 * process-wide, so set_exchange_timeout affects every exchange started afterwards.
 */
#include "vorlat/request_job.h"

#include <atomic>
#include <thread>

#include "platform/http/HttpClient.h"
#include "vorlat/vorlat_logging.h"
#include "vorlat/vorlat_option_flags.h"

namespace kestr::vorlat {

using nlohmann::json;

namespace request_job_detail {

// These origin tags tell the receiver whether the code in details is an HTTP client error or a
// server status.
constexpr const char* kTransportOrigin = "cpr_lib";
constexpr const char* kServerOrigin = "server";

// The variable is atomic because set_exchange_timeout may run on another thread while jobs read
// it; it starts at 30000 ms.
std::atomic<long long> g_timeout_ms{request_job::default_timeout.count()};

// Option 6 holds a pause before every request that is not urgent.
void delay_if_configured(const vorlat_request& request) {
    unsigned int delay_ms = 0;
    // An urgent request skips the pause, and so does a delay option that is unset or set to 0.
    if (request.is_urgent() ||
        !vorlat_option_flags::Instance().get_flag_value(option_flag::request_delay_ms, delay_ms) ||
        delay_ms == 0) {
        return;
    }
    vorlat_logging::info("Delaying request for %u millisecond(s). \n", delay_ms);
    // The sleep happens on the worker thread that runs the job.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
}

request_result result_of(platform::http::Response&& response, vorlat_request& request) {
    request_result result;
    result.status_code = response.status;
    result.transport_error = response.error;
    // Status 0 means no HTTP response arrived, so details carry the client's error code and
    // message with the transport origin.
    if (response.status == 0) {
        result.details = {
            {"code", response.error}, {"origin", kTransportOrigin}, {"message", response.error_message}};
    } else {
        result.details = {{"code", response.status}, {"origin", kServerOrigin}};
        // The server's JSON object members are copied over code and origin; a server member named
        // "code" replaces the HTTP status in details.
        const json parsed = request.parse_response(response.text);
        if (parsed.is_object()) {
            for (const auto& [key, value] : parsed.items()) {
                result.details[key] = value;
            }
        }
    }
    // The text is moved only after parse_response has read it.
    result.text = std::move(response.text);
    return result;
}

} // namespace request_job_detail

request_job::request_job(const std::string& url, const std::string& user_agent,
                         std::shared_ptr<vorlat_request> request, const callback_type& callback)
    : request_job(job_info{url, user_agent, std::move(request), callback, nullptr}) {}

request_job::request_job(const job_info& info) : Job(nullptr), info(info) {}

void request_job::set_exchange_timeout(std::chrono::milliseconds timeout) {
    request_job_detail::g_timeout_ms = timeout.count();
}

void request_job::execute(bool cancelled) {
    platform::http::Request exchange;
    exchange.headers = {
        {"content-type", "application/json"}, {"cache-control", "no-cache"}, {"user-agent", info.user_agent}};
    // The base and the endpoint are joined with one slash; for example, base "B" and endpoint "e"
    // give "B/e".
    exchange.url = info.url + "/" + info.request->get_endpoint();
    exchange.timeout = std::chrono::milliseconds(request_job_detail::g_timeout_ms.load());
    if (info.deadline) {
        // The lambda holds its own shared_ptr to the deadline, so the deadline outlives a transfer
        // that is still checking it.
        exchange.abandon = [deadline = info.deadline] { return deadline->passed(); };
    }
    // The delay runs before the deadline check, so a deadline that passes during the pause still
    // stops the send. The cancel flag, however, is fixed when execute is called.
    request_job_detail::delay_if_configured(*info.request);
    if (cancelled) {
        vorlat_logging::debug("Request has been cancelled.\n");
        return;
    }
    if (past_deadline()) {
        vorlat_logging::debug("Request not sent: the exit deadline has passed.\n");
        return;
    }
    platform::http::Response response;
    switch (info.request->get_type()) {
    case vorlat_request::get:
        vorlat_logging::debug("GET-ting from server...\n");
        response = platform::http::get(exchange);
        break;
    case vorlat_request::post:
        vorlat_logging::debug("POSTing to server...\n");
        // Only a POST carries a body.
        exchange.body = info.request->get_body();
        response = platform::http::post(exchange);
        break;
    default:
        vorlat_logging::error("Received an unknown request type. \n");
        // An unknown request type returns without calling the callback.
        return;
    }
    vorlat_logging::debug(
        "Request sent; status code is %d; message is %s; error code is %d; error message is "
        "\"%s\".\n",
        response.status, response.text.c_str(), response.error, response.error_message.c_str());
    // The callback runs on the worker thread, once for each request that was actually sent.
    info.callback(request_job_detail::result_of(std::move(response), *info.request));
}

} // namespace kestr::vorlat
