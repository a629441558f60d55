/*
 * Stores one event record as a file, sending its JSON through the cipher when the cipher is ready
 * and writing plain text otherwise. Both constructors fix the path and load at once. Saving runs
 * to_json, then file_bytes, then replace_file. Loading runs fread, then try_decrypt, then
 * from_json. last_save and last_load hold the outcome of the latest attempt and the size of the
 * file on disk; each attempt first resets its own pair to (false, 0), so a failure never looks
 * like an earlier success.
 */
#include "vorlat/aggregator/serialized_analytic_event_data.h"

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "vorlat/aggregator/store_ids.h"
#include "vorlat/encryption/cipher.h"
#include "vorlat/util/private_files.h"
#include "vorlat/util/support_library.h"
#include "vorlat/vorlat_status_flags.h"

namespace kestr::vorlat::aggregator {

using nlohmann::json;
namespace fs = boost::filesystem;

namespace serialized_analytic_event_data_detail {

constexpr const char* kFileExtension = "json";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The bytes the file holds for `document`: enciphered with a password, else plain JSON, pretty-printed
// when status flag 3 holds a number above 0.
std::vector<std::uint8_t> file_bytes(const json& document) {
    // A new cipher is set up on every call; when it is not ready, the record is written as plain
    // JSON.
    encryption::cipher cipher;
    cipher.init();
    if (cipher.is_ready()) {
        return cipher.encrypt(document);
    }
    // The indent stays -1 when the flag cannot be read. Any value of 0 or less gives a compact
    // single line; for example, 2 gives two spaces per level. With the replace handler, invalid
    // UTF-8 in strings is replaced instead of making dump throw.
    int indent = -1;
    vorlat_status_flags::Instance().get_flag_value(status_flag::json_indent, indent);
    const std::string text = document.dump(indent > 0 ? indent : -1, ' ', false, json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

std::uint64_t size_on_disk(const fs::path& file) {
    boost::system::error_code error;
    const auto size = fs::file_size(file, error);
    // A missing or unreadable file reports size 0 and does not fail the call.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

} // namespace serialized_analytic_event_data_detail

serialized_analytic_event_data::serialized_analytic_event_data(const fs::path& file) : file(file) {
    load_json();
}

serialized_analytic_event_data::serialized_analytic_event_data(const fs::path& folder, const std::string& group_id,
                                                               const std::string& file_id)
    : file(generate_file_path(folder, group_id, file_id)) {
    load_json();
}

fs::path serialized_analytic_event_data::generate_file_path(const fs::path& folder, const std::string& group_id,
                                                            const std::string& file_id) {
    // An empty path comes back when either id is rejected, and load_json then treats the record as
    // having no file.
    if (!store_ids::is_group_id(group_id) || !store_ids::is_uuid(file_id)) {
        vorlat_logging::error("Refusing an event file path for group id \"%s\" and file id \"%s\".\n",
                              group_id.c_str(), file_id.c_str());
        return {};
    }
    fs::path path = folder / group_id / file_id;
    return path.replace_extension(serialized_analytic_event_data_detail::kFileExtension);
}

serialized_analytic_event_data& serialized_analytic_event_data::operator=(const analytic_event_data& record) {
    // Copies the event, header and consent through the base class. The save's success shows only
    // in last_save, because this operator returns the object.
    analytic_event_data::operator=(record);
    save_json();
    return *this;
}

bool serialized_analytic_event_data::save_json() {
    last_save = {false, 0};
    std::vector<std::uint8_t> bytes;
    try {
        json document;
        // The cast selects the base record's to_json, so only event and header are written.
        to_json(document, static_cast<const analytic_event_data&>(*this));
        bytes = serialized_analytic_event_data_detail::file_bytes(document);
    } catch (const std::exception& exception) {
        vorlat_logging::error("Cannot save the analytic event data. Exception message: %s.\n", exception.what());
        return false;
    }
    // Directories are created only for a non-empty path.
    if (!file.empty()) {
        util::files::create_private_directories(file.parent_path());
    }
    if (!util::files::replace_file(file, bytes.data(), bytes.size())) {
        vorlat_logging::error("Unable to write analyic event data to file.\n");
        return false;
    }
    // The size is read back from disk rather than taken from the buffer.
    last_save = {true, serialized_analytic_event_data_detail::size_on_disk(file)};
    return true;
}

bool serialized_analytic_event_data::load_json() {
    last_load = {false, 0};
    // An empty path means the ids were rejected, so there is nothing to read.
    if (file.empty()) {
        return false;
    }
    std::unique_ptr<std::FILE, serialized_analytic_event_data_detail::FileCloser> stream(
        util::platform::fopen(file, "rb"));
    if (!stream) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[4096];
    std::size_t count;
    // Reads 4096-byte blocks until fread returns 0, which happens at end of file or on a read
    // error; ferror below tells the two apart.
    while ((count = std::fread(block, 1, sizeof block, stream.get())) > 0) {
        bytes.insert(bytes.end(), block, block + count);
    }
    // A part of the file would pass for a damaged one.
    if (std::ferror(stream.get())) {
        return false;
    }
    // Closes the file before decoding, so the handle is not held during the write-back that
    // follows.
    stream.reset();

    json document;
    try {
        encryption::cipher cipher;
        cipher.init();
        // Any exception from cipher setup or from parsing fails the load with an error line, and
        // the record is left unchanged.
        document = cipher.try_decrypt(bytes.data(), bytes.size());
    } catch (const std::exception& exception) {
        vorlat_logging::error("Cannot load analytic event data file. Exception: %s\n", exception.what());
        return false;
    }
    try {
        // Parsing into a temporary keeps this record's earlier contents if parsing throws or the
        // event is invalid.
        analytic_event_data record;
        from_json(document, record);
        if (!record.get_event().valid()) {
            vorlat_logging::error("JSON data from analytic event data file resulted in empty event data. \n");
            return false;
        }
        *this = record;
        // The assignment above already rewrote the file and updated last_save, so this size is
        // that of the rewritten file.
        last_load = {true, serialized_analytic_event_data_detail::size_on_disk(file)};
        return true;
    } catch (const std::exception& exception) {
        vorlat_logging::error("Cannot load analytic event data file. Exception: %s.\n", exception.what());
        return false;
    }
}

} // namespace kestr::vorlat::aggregator
