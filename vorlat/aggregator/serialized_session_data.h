#pragma once

#include <atomic>
#include <boost/filesystem/path.hpp>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "vorlat/aggregator/session_data.h"
#include "vorlat/util/base_object.h"

namespace kestr::vorlat::aggregator {

// The session index kept in the file "session.json", rewritten after every change and loaded at
// start-up, so that stored and pending events survive a restart. A damaged file is replaced.
class serialized_session_data : public session_data,
                                private util::non_copyable,
                                public std::enable_shared_from_this<serialized_session_data> {
    struct construction_key {
        explicit construction_key() = default;
    };

public:
    // Loads or creates the file, then follows status flag 3 (indentation) for as long as the index
    // lives.
    static std::shared_ptr<serialized_session_data> create_instance(const boost::filesystem::path& file);

    serialized_session_data(construction_key, const boost::filesystem::path& file);

    using session_data::add_event;
    using session_data::mark_events_pending;
    using session_data::remove_pending_events;
    using session_data::set_last_reset_time;

    void add_event(const std::string& group_id, const std::string& file_id, unsigned long size);
    std::shared_ptr<pending_data> mark_events_pending(const std::shared_ptr<session_data>& candidates,
                                                      const std::string& reason);
    internal_session_data::pending_batches remove_pending_events(const std::string& job_id,
                                                                 const std::string& group_id);
    void set_last_reset_time(unsigned long long value);

    void initialize_json_indent();
    void initialize_session_data_file();
    void initialize_session_data_file(std::istream& stream);
    bool save_json();

private:
    void register_json_indent_handler();
    // Drops, each with an error line, groups, jobs and items whose ids are not of their form.
    void drop_malformed_ids();
    change_handler rewrite() {
        return [this] { save_json(); };
    }

    boost::filesystem::path file;
    std::atomic<int> json_indent{-1}; // also written by the status-change handler's thread
};

} // namespace kestr::vorlat::aggregator
