#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace kestr::util::path_utils {

std::string to_lower_path(const boost::filesystem::path& path);
std::string to_lower_path(const std::string& path);
std::string to_preferred_path(const std::string& path);
std::string standardize_path(const boost::filesystem::path& path);
std::string standardize_path(const std::string& path);
// True when prefix starts path, byte for byte.
bool path_contains_path(const std::string& path, const std::string& prefix);
// True only when the folder was created by this call.
bool create_directories(const boost::filesystem::path& folder);
// Copies a file or a folder tree; error tells the first step that failed, and the copy stops there.
void recursive_copy(const boost::filesystem::path& source, const boost::filesystem::path& target,
                    boost::system::error_code& error);

} // namespace kestr::util::path_utils
