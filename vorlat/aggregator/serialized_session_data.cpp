/*
 * Ties the session index to a JSON file. Each change is forwarded to session_data with a handler
 * that rewrites the whole file while the index lock is still held, so file writes follow the order
 * of changes. Construction reads the indent flag, then loads the file, creates it with defaults if
 * it is missing, or falls back to defaults on failure, and in each case writes the result back.
 * create_instance then subscribes to later indent changes through a weak reference. json_indent is
 * atomic because the status-change handler may write it from another thread.
 */
#include "vorlat/aggregator/serialized_session_data.h"

#include <boost/filesystem/operations.hpp>
#include <exception>
#include <fstream>

#include "vorlat/aggregator/store_ids.h"
#include "vorlat/util/private_files.h"
#include "vorlat/util/time.h"
#include "vorlat/vorlat_status_flags.h"

namespace kestr::vorlat::aggregator {

using namespace internal_session_data;
using nlohmann::json;
namespace fs = boost::filesystem;

namespace serialized_session_data_detail {

// The name under which the indent handler is registered with the status flags.
constexpr const char* kJsonIndentHandler = "status_flag::json_indent";

// The current time in whole seconds since the epoch, used as the reset time for a fresh or zeroed
// index.
std::uint64_t now() {
    return static_cast<std::uint64_t>(util::time::current_epoch_seconds());
}

// Drops the groups whose ids are not group ids, and the items whose ids are not UUIDs.
void drop_malformed(group_map& groups) {
    for (auto group = groups.begin(); group != groups.end();) {
        if (!store_ids::is_group_id(group->first)) {
            vorlat_logging::error("Dropping group \"%s\" from the session index: not a group id.\n",
                                  group->first.c_str());
            // erase returns the next group, so the increment at the end of the loop is skipped.
            group = groups.erase(group);
            continue;
        }
        auto& items = group->second.items;
        // Remaining items keep their order. A group whose items are all dropped stays in the map
        // as an empty group.
        std::erase_if(items, [&](const event_info& item) {
            if (store_ids::is_uuid(item.id)) {
                return false;
            }
            vorlat_logging::error("Dropping item \"%s\" of group \"%s\" from the session index: not a file id.\n",
                                  item.id.c_str(), group->first.c_str());
            return true;
        });
        ++group;
    }
}

} // namespace serialized_session_data_detail

std::shared_ptr<serialized_session_data> serialized_session_data::create_instance(const fs::path& file) {
    // The private key lets only this function build the object. Registration happens after
    // make_shared, because weak_from_this is empty while the constructor runs.
    auto instance = std::make_shared<serialized_session_data>(construction_key{}, file);
    instance->register_json_indent_handler();
    return instance;
}

serialized_session_data::serialized_session_data(construction_key, const fs::path& file) : file(file) {
    // The indent is read before any save, so the files written during construction use it.
    initialize_json_indent();
    try {
        boost::system::error_code error;
        // This is not an else branch: after defaults are written, the check below reads that new
        // file back through the stream path.
        if (!fs::exists(file, error) || error) {
            vorlat_logging::info("Session data file at \"%s\" does not exist.\n", file.string().c_str());
            initialize_session_data_file();
        }
        if (fs::exists(file, error) && !error) {
            vorlat_logging::info("Loading session data file: %s.\n", file.string().c_str());
            std::ifstream stream(file.string(), std::ios::binary);
            initialize_session_data_file(stream);
        }
    } catch (const std::exception& exception) {
        vorlat_logging::error("Could not load session data file. Exception: %s.\n", exception.what());
        // Any other exception while loading resets to defaults and overwrites the file.
        initialize_session_data_file();
    }
}

void serialized_session_data::add_event(const std::string& group_id, const std::string& file_id, unsigned long size) {
    // Each forwarding method passes rewrite(), so the file is saved after every change while the
    // index lock is held.
    session_data::add_event(group_id, file_id, size, rewrite());
}

std::shared_ptr<pending_data> serialized_session_data::mark_events_pending(
    const std::shared_ptr<session_data>& candidates, const std::string& reason) {
    return session_data::mark_events_pending(candidates, reason, rewrite());
}

pending_batches serialized_session_data::remove_pending_events(const std::string& job_id,
                                                               const std::string& group_id) {
    return session_data::remove_pending_events(job_id, group_id, rewrite());
}

void serialized_session_data::set_last_reset_time(unsigned long long value) {
    session_data::set_last_reset_time(value, rewrite());
}

void serialized_session_data::initialize_json_indent() {
    int indent = -1;
    // An unreadable flag keeps the current value, -1 at first, which means compact output.
    if (vorlat_status_flags::Instance().get_flag_value(status_flag::json_indent, indent)) {
        json_indent = indent;
    }
}

void serialized_session_data::register_json_indent_handler() {
    // The handler outlives no index: it holds only a weak reference.
    std::weak_ptr<serialized_session_data> weak = weak_from_this();
    vorlat_status_flags::Instance().register_status_change(
        status_flag::json_indent,
        [weak](status_flag flag) {
            // After the index is destroyed the lock returns null and the notification does
            // nothing.
            auto self = weak.lock();
            int indent = -1;
            if (self && vorlat_status_flags::Instance().get_flag_value(flag, indent)) {
                self->json_indent = indent;
            }
        },
        serialized_session_data_detail::kJsonIndentHandler);
}

void serialized_session_data::initialize_session_data_file() {
    vorlat_logging::info("Initializing session data with defaults.\n");
    // Replaces the whole index. last_reset is set to now because 0 counts as unset.
    index = root{};
    index.last_reset = serialized_session_data_detail::now();
    save_json();
}

void serialized_session_data::initialize_session_data_file(std::istream& stream) {
    vorlat_logging::info("Initializing session data from input stream.\n");
    try {
        // Parsing into a temporary keeps the current index when the JSON is bad. Only JSON
        // exceptions are caught here; any others reach the constructor, which resets to defaults.
        root loaded = json::parse(stream).get<root>();
        index = std::move(loaded);
        drop_malformed_ids();
    } catch (const json::exception& exception) {
        vorlat_logging::error("Failed to parse input stream for session data. Json exception (0x%x): %s.\n",
                              static_cast<unsigned>(exception.id), exception.what());
    }
    // For example, a file without "last_reset" reads as 0 and gets the current time.
    if (index.last_reset == 0) {
        index.last_reset = serialized_session_data_detail::now();
        vorlat_logging::warning("Session data 'last_result' cannot be 0. Replaced with timestamp %llu.\n",
                                static_cast<unsigned long long>(index.last_reset));
    }
    // Writing back removes dropped entries from the file and replaces a damaged file with what
    // could be read.
    save_json();
    publish_active_count();
}

bool serialized_session_data::save_json() {
    const json document = index;
    // The indent is read once, so one dump uses one value even if the handler changes it
    // meanwhile.
    const int indent = json_indent;
    const std::string text = document.dump(indent > 0 ? indent : -1, ' ', false, json::error_handler_t::replace);
    // The file is replaced as a whole with each write.
    if (!util::files::replace_file(file, text.data(), text.size())) {
        vorlat_logging::error("Unable to write session data to file at \"%s\".\n", file.string().c_str());
        return false;
    }
    return true;
}

// Active groups are filtered first. Then each job id must be a UUID, and every kept job's groups
// are filtered as well.
void serialized_session_data::drop_malformed_ids() {
    serialized_session_data_detail::drop_malformed(index.active.groups);
    for (auto job = index.pending.jobs.begin(); job != index.pending.jobs.end();) {
        if (!store_ids::is_uuid(job->first)) {
            vorlat_logging::error("Dropping job \"%s\" from the session index: not a job id.\n", job->first.c_str());
            job = index.pending.jobs.erase(job);
            continue;
        }
        serialized_session_data_detail::drop_malformed(job->second.groups);
        ++job;
    }
}

} // namespace kestr::vorlat::aggregator
