/*
 * Converts an event record to and from its JSON form and keeps the consent flag and the batch
 * header's "consent" entry in agreement. from_json works out consent from the header it reads,
 * stores it on the record, and then passes the header back through add_batch_header so the header
 * holds that same value.
 */
#include "vorlat/aggregator/analytic_event_data.h"

namespace kestr::vorlat::aggregator {

using nlohmann::json;

void analytic_event_data::add_batch_header(json&& header) {
    batch_header = std::move(header);
    // Consent is written after the move, so it replaces any "consent" value the given header
    // already had.
    batch_header[consent_property_name] = consent;
}

void to_json(json& out, const analytic_event_data& record) {
    out = json::object();
    if (record.batch_header.is_object()) {
        out["batch"] = record.batch_header;
    }
    out["evt"] = record.event;
}

void from_json(const json& in, analytic_event_data& record) {
    json header;
    vorlat_event event;
    if (in.is_object() && in.contains("batch")) {
        header = in["batch"];
    }
    if (in.is_object() && in.contains("evt")) {
        from_json(in["evt"], event);
    }
    // Only a real boolean true counts as consent; a string "true", the number 1 or a missing
    // header all give false.
    const bool consent = header.is_object() && header.contains(analytic_event_data::consent_property_name) &&
                         header[analytic_event_data::consent_property_name].is_boolean() &&
                         header[analytic_event_data::consent_property_name].get<bool>();
    record.event = std::move(event);
    record.consent = consent;
    // Consent is set before this call, so add_batch_header writes back the value just derived, and
    // a non-boolean entry becomes false.
    record.add_batch_header(std::move(header));
}

} // namespace kestr::vorlat::aggregator
