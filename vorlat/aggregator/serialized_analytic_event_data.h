#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>
#include <utility>

#include "vorlat/aggregator/analytic_event_data.h"
#include "vorlat/util/base_object.h"

namespace kestr::vorlat::aggregator {

// A stored event bound to its file "<folder>/<group id>/<file id>.json": enciphered when the storage
// password is set, plain JSON otherwise. The file is rewritten whole or not at all.
class serialized_analytic_event_data : public analytic_event_data, private util::non_copyable {
public:
    // (done, size of the file in bytes)
    using result = std::pair<bool, std::uint64_t>;

    // Binds to an existing file and loads it.
    explicit serialized_analytic_event_data(const boost::filesystem::path& file);
    serialized_analytic_event_data(const boost::filesystem::path& folder, const std::string& group_id,
                                   const std::string& file_id);

    // Empty, with an error line, unless the group id is 64 lower-case hex digits and the file id a
    // lower-case UUID: ids read back from the store never reach outside its folder.
    static boost::filesystem::path generate_file_path(const boost::filesystem::path& folder,
                                                      const std::string& group_id, const std::string& file_id);

    // Takes the record and saves it.
    serialized_analytic_event_data& operator=(const analytic_event_data& record);

    bool save_json();
    // True when the file held a valid event; the record is then written back (enciphered anew when a
    // password is set).
    bool load_json();

    result get_last_save_result() const { return last_save; }
    result get_last_load_result() const { return last_load; }

private:
    boost::filesystem::path file;
    result last_save{false, 0};
    result last_load{false, 0};
};

} // namespace kestr::vorlat::aggregator
