#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>

// Files of the analytics store: folders only their user can enter, and files rewritten whole.
namespace kestr::vorlat::util::files {

// Creates the folder and its missing parents, each new one with mode 0700; true when it exists after.
bool create_private_directories(const boost::filesystem::path& folder);

// Writes the bytes to a private sibling (mode 0600), flushes it to disk and renames it over `file`.
// On failure the sibling is removed and the old file stays as it was.
bool replace_file(const boost::filesystem::path& file, const void* data, std::size_t size);

} // namespace kestr::vorlat::util::files
