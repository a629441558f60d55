/*
 * Converts usage events to and from JSON and checks that one is complete. The type maps to "typ"
 * by its index into a name table, and the three text fields map to "cat", "id" and "ts". Every
 * other member lives in the properties text, which is merged into the object on output and rebuilt
 * one member at a time on input.
 */
#include "vorlat/vorlat_event.h"

#include <array>
#include <string_view>

namespace kestr::vorlat {

using nlohmann::json;

namespace vorlat_event_detail {

// Indexed by the enum's value, so the order must stay analytic = 0, debug = 1, unknown = 2.
constexpr std::array<std::string_view, 3> kTypeNames = {"analytic", "debug", "unknown"};

// The properties text as an object; text that does not parse, or is not an object, counts as {}.
json properties_object(const std::string& properties) {
    // The non-throwing parse returns a discarded value on bad text, and that value is not an
    // object.
    json parsed = json::parse(properties, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

} // namespace vorlat_event_detail

bool vorlat_event::valid() const {
    // Checks only that the strings are non-empty; the properties text is not parsed here.
    return !category.empty() && !id.empty() && !timestamp.empty() && !properties.empty();
}

void to_json(json& out, const vorlat_event::event_type& type) {
    const auto index = static_cast<std::size_t>(type);
    if (index < vorlat_event_detail::kTypeNames.size()) {
        out = vorlat_event_detail::kTypeNames[index];
    } else {
        // A value outside the table, e.g. one cast from 3, becomes JSON null.
        out = nullptr;
    }
}

void from_json(const json& in, vorlat_event::event_type& type) {
    // A non-string leaves the type as it was, and an unrecognised name maps to unknown.
    if (!in.is_string()) {
        return;
    }
    const auto& name = in.get_ref<const std::string&>();
    if (name == vorlat_event_detail::kTypeNames[0]) {
        type = vorlat_event::event_type::analytic;
    } else if (name == vorlat_event_detail::kTypeNames[1]) {
        type = vorlat_event::event_type::debug;
    } else {
        type = vorlat_event::event_type::unknown;
    }
}

void to_json(json& out, const vorlat_event& event) {
    out = {{"typ", event.type}, {"cat", event.category}, {"id", event.id}, {"ts", event.timestamp}};
    // Unparsable properties leave only the four fields. A parsed object's members are merged in,
    // replacing any fixed field of the same name.
    json properties = json::parse(event.properties, nullptr, false);
    if (!properties.is_discarded()) {
        out.merge_patch(properties);
    }
}

void from_json(const json& in, vorlat_event& event) {
    if (!in.is_object()) {
        return;
    }
    for (const auto& [key, value] : in.items()) {
        if (key == "typ") {
            from_json(value, event.type);
            continue;
        }
        // A "cat", "id" or "ts" value that is not a string falls through and is kept in properties
        // instead.
        std::string* field = key == "cat" ? &event.category : key == "id" ? &event.id : key == "ts" ? &event.timestamp : nullptr;
        if (field && value.is_string()) {
            *field = value.get<std::string>();
            continue;
        }
        // The properties are re-parsed and re-dumped for each extra member, and dumping replaces
        // invalid UTF-8 instead of throwing.
        json properties = vorlat_event_detail::properties_object(event.properties);
        properties[key] = value;
        event.properties = properties.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

} // namespace kestr::vorlat
