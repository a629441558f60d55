#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vorlat/vorlat_event.h"

namespace kestr::vorlat {

// One request to the analytics service; the endpoint is a path segment after the base URL.
class vorlat_request : public std::enable_shared_from_this<vorlat_request> {
public:
    enum : int { post = 0, get = 1 };

    virtual ~vorlat_request() = default;
    virtual int get_type() = 0;
    virtual std::string get_endpoint() = 0;
    virtual std::string get_path() { return {}; }
    virtual std::string get_body() { return {}; }
    virtual bool is_urgent() const { return false; }
    // An object with "error" and "detail".
    virtual nlohmann::json parse_response(const std::string& text) = 0;
};

// A batch of events under one header, posted to "ingest".
class analytic_event_request : public vorlat_request {
public:
    template <typename Events, typename Json>
    analytic_event_request(Events&& events, Json&& batch_header) : events_document(batch_header) {
        for (const vorlat_event& event : events) {
            events_document["evts"].push_back(event);
        }
    }

    int get_type() override { return post; }
    std::string get_endpoint() override { return "ingest"; }
    // Stamped anew with the send time at each call.
    std::string get_body() override;
    nlohmann::json parse_response(const std::string& text) override;

private:
    nlohmann::json events_document;
};

// The connectivity probe; never delayed.
class ping_request : public vorlat_request {
public:
    int get_type() override { return get; }
    std::string get_endpoint() override { return "ping"; }
    bool is_urgent() const override { return true; }
    nlohmann::json parse_response(const std::string& text) override;
};

class version_request : public vorlat_request {
public:
    int get_type() override { return get; }
    std::string get_endpoint() override { return "version"; }
    nlohmann::json parse_response(const std::string& text) override;
};

} // namespace kestr::vorlat
