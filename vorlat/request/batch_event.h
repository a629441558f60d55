#pragma once

#include <boost/filesystem/path.hpp>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vorlat/aggregator/pending_data.h"
#include "vorlat/vorlat_event.h"

namespace kestr::vorlat::request {

// A due batch read back from its files: job id -> group id -> events in stored order.
class batched_request_data {
public:
    struct request_data {
        request_data(const std::string& id, const vorlat_event& event, const nlohmann::json& batch_header)
            : event_id(id), event(event), batch_header(batch_header) {}
        explicit request_data(const std::string& id) : event_id(id), unreadable(true) {}

        std::string event_id;
        vorlat_event event;
        nlohmann::json batch_header;
        bool unreadable = false; // the file could not be read: only the id is known
    };
    using group_map = std::map<std::string, std::vector<request_data>>;

    static std::unique_ptr<batched_request_data> create_instance() { return std::make_unique<batched_request_data>(); }

    std::map<std::string, group_map> jobs;
};

// Turns a batch the aggregator declared due back into events read from their files.
class batch_event {
public:
    void set_storage_folder(const boost::filesystem::path& storage_folder);
    std::string get_batch_groups_folder() const { return batch_groups_folder; }
    // Throws std::runtime_error without pending data.
    std::unique_ptr<batched_request_data> generate_request(std::shared_ptr<aggregator::pending_data> pending) const;

private:
    std::string batch_groups_folder;
};

} // namespace kestr::vorlat::request
