/*
 * Normalises path strings for comparison and wraps Boost.Filesystem folder creation and copying
 * with error reporting. Standardising lower-cases the output of to_preferred_path, which returns
 * its input unchanged, so two spellings that differ only in case compare equal. create_directories
 * logs failures, and recursive_copy walks a tree depth first and stops at the first error.
 */
#include "kestr/util/src/path_utils.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <locale>

#include "kestr/util/src/log.h"

namespace kestr::util::path_utils {

namespace fs = boost::filesystem;

std::string to_lower_path(const fs::path& path) {
    return to_lower_path(path.string());
}

std::string to_lower_path(const std::string& path) {
    // Lower-casing uses the global locale, so characters outside ASCII convert according to the
    // locale currently set.
    return boost::algorithm::to_lower_copy(path, std::locale());
}

std::string to_preferred_path(const std::string& path) {
    return path;
}

std::string standardize_path(const fs::path& path) {
    return standardize_path(path.string());
}

std::string standardize_path(const std::string& path) {
    return to_lower_path(to_preferred_path(path));
}

bool path_contains_path(const std::string& path, const std::string& prefix) {
    // This tests bytes at position 0 only, so the prefix "/a/b" also matches "/a/bc".
    return path.rfind(prefix, 0) == 0;
}

bool create_directories(const fs::path& folder) {
    if (folder.empty()) {
        return false;
    }
    boost::system::error_code error;
    bool created = fs::create_directories(folder, error);
    if (error) {
        KESTR_UTIL_LOG(log_level::error, "Failed to create directories with path: %s. Error: %s",
                       folder.c_str(), error.message().c_str());
        return false;
    }
    // Boost returns false when the folder already existed, so an existing folder gives false and
    // logs nothing.
    return created;
}

void recursive_copy(const fs::path& source, const fs::path& target, boost::system::error_code& error) {
    error.clear();
    fs::file_status status = fs::status(source, error);
    if (error) {
        return;
    }
    if (!fs::exists(status)) {
        error = make_error_code(boost::system::errc::no_such_file_or_directory);
        return;
    }
    if (fs::is_directory(status)) {
        fs::create_directories(target, error);
        if (error) {
            return;
        }
        fs::directory_iterator it(source, error);
        // Each child is copied to target plus its file name, so the source tree's shape is rebuilt
        // under target.
        for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
            fs::path from = it->path();
            recursive_copy(from, target / from.filename(), error);
            if (error) {
                return;
            }
        }
        if (error) {
            return;
        }
    } else if (fs::is_regular_file(status)) {
        fs::copy_file(source, target, error);
        if (error) {
            return;
        }
    }
    // Permissions are copied from source in every case; for a folder they are applied only after
    // all of its contents have been copied.
    fs::permissions(target, status.permissions(), error);
}

} // namespace kestr::util::path_utils
