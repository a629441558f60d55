/*
 * Defines the JSON form of the session index records and their item counts and byte totals.
 * Readers accept missing keys and non-object containers, which give empty values. They throw the
 * library's type_error when a value that is present has the wrong type, such as "items" that is
 * not an array, a "size" that is not a number or a "reason" that is not a string. Writers add
 * derived "count" and "size" fields to each group, and readers ignore these, rebuilding the group
 * from its items. A job's name is neither written nor read.
 */
#include "vorlat/aggregator/session_records.h"

#include <numeric>

namespace kestr::vorlat::aggregator::internal_session_data {

using nlohmann::json;

namespace session_records_detail {

constexpr int kWrongType = 302; // the JSON library's own id for a value of the wrong type

[[noreturn]] void wrong_type(const char* expected, const json& value) {
    // Builds the message as "type must be X, but is Y" and attaches the offending value.
    throw json::type_error::create(kWrongType, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

// Strict: a boolean, which the JSON library would convert, is no number here.
std::uint64_t number_of(const json& value) {
    // For example, true throws here, while 5 returns 5.
    if (!value.is_number()) {
        wrong_type("number", value);
    }
    return value.get<std::uint64_t>();
}

template <typename Groups>
bool no_items(const Groups& groups) {
    // True when every group is empty, and also when there are no groups.
    for (const auto& [id, group] : groups) {
        if (!group.items.empty()) {
            return false;
        }
    }
    return true;
}

std::size_t count_items(const group_map& groups) {
    std::size_t count = 0;
    for (const auto& [id, group] : groups) {
        count += group.total_num_items();
    }
    return count;
}

std::uint64_t sum_sizes(const group_map& groups) {
    std::uint64_t size = 0;
    for (const auto& [id, group] : groups) {
        size += group.total_size();
    }
    return size;
}

// Groups of an object; anything that is not an object holds none.
void read_groups(const json& in, group_map& groups) {
    // Clearing first makes a read replace the groups instead of merging with them.
    groups.clear();
    if (!in.is_object()) {
        return;
    }
    for (const auto& [id, value] : in.items()) {
        // operator[] creates each group, and the group's reader then fills it.
        from_json(value, groups[id]);
    }
}

} // namespace session_records_detail

std::uint64_t group_data::total_size() const {
    // Starting from a 64-bit zero keeps the sum in 64 bits; for example, sizes 10 and 20 give 30.
    return std::accumulate(items.begin(), items.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const event_info& item) { return sum + item.size; });
}

bool active::empty() const {
    return session_records_detail::no_items(groups);
}
std::size_t active::total_num_items() const {
    return session_records_detail::count_items(groups);
}
std::uint64_t active::total_size() const {
    return session_records_detail::sum_sizes(groups);
}

bool pending_batches::empty() const {
    return session_records_detail::no_items(groups);
}
std::size_t pending_batches::total_num_items() const {
    return session_records_detail::count_items(groups);
}
std::uint64_t pending_batches::total_size() const {
    return session_records_detail::sum_sizes(groups);
}

bool pending::empty() const {
    for (const auto& [id, job] : jobs) {
        // Every job must be empty for pending to count as empty.
        if (!job.empty()) {
            return false;
        }
    }
    return true;
}

void to_json(json& out, const event_info& value) {
    out = {{"id", value.id}, {"size", value.size}};
}

void from_json(const json& in, event_info& value) {
    // Resetting first means an object missing either key gives an empty id and size 0.
    value = {};
    if (in.is_object() && in.contains("id") && in.contains("size")) {
        value.id = in["id"].get<std::string>();
        value.size = session_records_detail::number_of(in["size"]);
    }
}

void to_json(json& out, const group_data& value) {
    // "count" and "size" are derived from the items and are written only for readers of the file.
    out = {{"count", value.total_num_items()}, {"items", value.items}, {"size", value.total_size()}};
}

void from_json(const json& in, group_data& value) {
    value.items.clear();
    if (!in.is_object() || !in.contains("items")) {
        return;
    }
    const json& items = in["items"];
    if (!items.is_array()) {
        session_records_detail::wrong_type("array", items);
    }
    for (const json& item : items) {
        // Each item goes through event_info's reader, so a non-object item becomes an empty
        // event_info.
        value.items.push_back(item.get<event_info>());
    }
}

void to_json(json& out, const active& value) {
    out = json::object();
    // When every group is empty, the result is {}. When any group holds items, empty groups are
    // written too.
    if (value.empty()) {
        return;
    }
    for (const auto& [id, group] : value.groups) {
        out[id] = group;
    }
}

void from_json(const json& in, active& value) {
    session_records_detail::read_groups(in, value.groups);
}

void to_json(json& out, const pending_batches& value) {
    // "groups" is always written, even when it holds none.
    out = {{"groups", json::object()}, {"reason", value.reason}};
    for (const auto& [id, group] : value.groups) {
        out["groups"][id] = group;
    }
}

void from_json(const json& in, pending_batches& value) {
    // The reset drops groups and reason left from an earlier read.
    value = {};
    if (!in.is_object()) {
        return;
    }
    if (in.contains("groups")) {
        const json& groups = in["groups"];
        if (!groups.is_object()) {
            session_records_detail::wrong_type("object", groups);
        }
        session_records_detail::read_groups(groups, value.groups);
    }
    if (in.contains("reason")) {
        value.reason = in["reason"].get<std::string>();
    }
}

void to_json(json& out, const pending& value) {
    out = json::object();
    for (const auto& [id, job] : value.jobs) {
        out[id] = job;
    }
}

void from_json(const json& in, pending& value) {
    value.jobs.clear();
    if (!in.is_object()) {
        return;
    }
    for (const auto& [id, job] : in.items()) {
        // operator[] creates the job entry, and the job's reader resets and fills it.
        from_json(job, value.jobs[id]);
    }
}

void to_json(json& out, const root& value) {
    // Written keys are "active", "last_reset" and "pending".
    out = {{"active", value.active}, {"last_reset", value.last_reset}, {"pending", value.pending}};
}

void from_json(const json& in, root& value) {
    // A non-object input leaves a default root, whose last_reset of 0 serialized_session_data
    // replaces with the current time.
    value = {};
    if (!in.is_object()) {
        return;
    }
    if (in.contains("active")) {
        from_json(in["active"], value.active);
    }
    if (in.contains("pending")) {
        from_json(in["pending"], value.pending);
    }
    // When the key is missing, last_reset stays 0.
    if (in.contains("last_reset")) {
        value.last_reset = session_records_detail::number_of(in["last_reset"]);
    }
}

} // namespace kestr::vorlat::aggregator::internal_session_data
