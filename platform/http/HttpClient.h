#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// HTTP exchanges on libcurl easy handles, run on the calling thread. TLS peer and host are
// verified and redirects are not followed: a 3xx is an answer like any other.
namespace platform::http {

using Header = std::pair<std::string, std::string>;

struct Request {
    std::string url;
    std::vector<Header> headers;
    std::string body;                             // POST only
    std::chrono::milliseconds timeout{30000};     // for the whole transfer
    std::function<bool()> abandon;                // polled during the transfer; true ends it unanswered
};

struct Response {
    int status = 0;            // 0 when no HTTP response arrived
    int error = 0;             // the CURLcode; 0 when the transfer succeeded
    std::string error_message; // libcurl's text for `error`
    std::string text;          // the response body
};

Response get(const Request& request);
Response post(const Request& request);

} // namespace platform::http
