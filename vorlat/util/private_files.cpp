/*
 * POSIX helpers for the private store. create_private_directories makes each missing path
 * component with mode 0700. replace_file writes to a mkstemp sibling, syncs it, closes it and
 * renames it over the target, so readers see either the old file or the complete new one.
 */
#include "vorlat/util/private_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestr::vorlat::util::files {

namespace private_files_detail {

constexpr mode_t kFolderMode = 0700;

// Loops over partial writes and retries after EINTR; a write of 0 bytes counts as failure, so the
// loop cannot spin forever.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace private_files_detail

bool create_private_directories(const boost::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    boost::filesystem::path made;
    // Builds the path one element at a time; for example, "/a/b" tries "/", then "/a", then
    // "/a/b".
    for (const auto& element : folder) {
        made /= element;
        if (::mkdir(made.c_str(), private_files_detail::kFolderMode) == 0) {
            // A umask could otherwise take the owner's own rights away.
            ::chmod(made.c_str(), private_files_detail::kFolderMode);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    // The final stat confirms a directory, because EEXIST is also reported when a plain file holds
    // the name.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool replace_file(const boost::filesystem::path& file, const void* data, std::size_t size) {
    if (file.empty()) {
        return false;
    }
    // mkstemp fills in the XXXXXX and creates the file with mode 0600. The sibling sits in the
    // same folder, so the rename stays on one filesystem.
    std::string sibling = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(sibling.data());
    if (fd < 0) {
        return false;
    }
    bool ok = private_files_detail::write_all(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    // A failing close may mean the data never reached the disk.
    ok = ::close(fd) == 0 && ok;
    // rename replaces the target in one step; if it fails, the sibling is removed below.
    if (ok && std::rename(sibling.c_str(), file.c_str()) == 0) {
        return true;
    }
    ::unlink(sibling.c_str());
    return false;
}

} // namespace kestr::vorlat::util::files
