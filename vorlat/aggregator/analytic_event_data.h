#pragma once

#include <nlohmann/json.hpp>

#include "vorlat/vorlat_event.h"

namespace kestr::vorlat::aggregator {

// One event as the store keeps it: the event, the batch header it is sent under and the consent it
// was accepted with. Its JSON form is {"batch": header (only when an object), "evt": event}.
class analytic_event_data {
public:
    static constexpr const char* consent_property_name = "consent";

    analytic_event_data() = default;
    analytic_event_data(vorlat_event event, nlohmann::json batch_header, bool consent)
        : event(std::move(event)), batch_header(std::move(batch_header)), consent(consent) {}
    analytic_event_data(const analytic_event_data&) = default;
    analytic_event_data& operator=(const analytic_event_data&) = default;
    virtual ~analytic_event_data() = default;

    const vorlat_event& get_event() const { return event; }
    const nlohmann::json& get_batch_header() const { return batch_header; }
    bool get_consent() const { return consent; }

    // Takes the header and sets its "consent" to the record's consent; a null header becomes an
    // object holding only "consent".
    void add_batch_header(nlohmann::json&& header);

    friend void to_json(nlohmann::json& out, const analytic_event_data& record);
    friend void from_json(const nlohmann::json& in, analytic_event_data& record);

private:
    vorlat_event event;
    nlohmann::json batch_header;
    bool consent = false;
};

} // namespace kestr::vorlat::aggregator
