#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kestr::vorlat {

// One usage event. Its JSON form holds "typ", "cat", "id" and "ts", with the members of the
// properties object merged in at the same level.
struct vorlat_event {
    enum class event_type : std::int32_t { analytic = 0, debug = 1, unknown = 2 };

    event_type type = event_type::analytic;
    std::string category;
    std::string id;
    std::string timestamp; // ISO-8601, made by the caller
    std::string properties; // one JSON object as text
    bool urgent = false;    // sent at once instead of stored; not part of the JSON form

    bool valid() const;
};

void to_json(nlohmann::json& json, const vorlat_event::event_type& type);
void from_json(const nlohmann::json& json, vorlat_event::event_type& type);
void to_json(nlohmann::json& json, const vorlat_event& event);
// Reads into `event`, keeping its `urgent`; members other than the four fields go to its properties.
void from_json(const nlohmann::json& json, vorlat_event& event);

} // namespace kestr::vorlat
