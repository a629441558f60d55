#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The records of the session index and their JSON form in "session.json". Reading is lenient about
// missing members and strict about the types of present ones (a wrong type throws a JSON error).
namespace kestr::vorlat::aggregator::internal_session_data {

struct event_info {
    std::string id; // the event file's id
    std::uint64_t size = 0;
    bool operator==(const event_info&) const = default;
};

struct group_data {
    std::vector<event_info> items; // in the order they were added
    std::size_t total_num_items() const { return items.size(); }
    std::uint64_t total_size() const;
};

using group_map = std::map<std::string, group_data>; // by group id

struct active {
    group_map groups;
    bool empty() const;
    std::size_t total_num_items() const;
    std::uint64_t total_size() const;
};

struct pending_batches {
    group_map groups;
    std::string name;
    std::string reason;
    bool empty() const;
    std::size_t total_num_items() const;
    std::uint64_t total_size() const;
};

struct pending {
    std::map<std::string, pending_batches> jobs; // by job id
    bool empty() const;
};

struct root {
    struct active active;
    struct pending pending;
    std::uint64_t last_reset = 0; // seconds since 1970
};

void to_json(nlohmann::json& out, const event_info& value);
void from_json(const nlohmann::json& in, event_info& value);
void to_json(nlohmann::json& out, const group_data& value);
void from_json(const nlohmann::json& in, group_data& value);
void to_json(nlohmann::json& out, const active& value);
void from_json(const nlohmann::json& in, active& value);
void to_json(nlohmann::json& out, const pending_batches& value);
void from_json(const nlohmann::json& in, pending_batches& value);
void to_json(nlohmann::json& out, const pending& value);
void from_json(const nlohmann::json& in, pending& value);
void to_json(nlohmann::json& out, const root& value);
void from_json(const nlohmann::json& in, root& value);

} // namespace kestr::vorlat::aggregator::internal_session_data
