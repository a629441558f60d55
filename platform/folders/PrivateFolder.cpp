/*
 * Opens a folder and accepts it only when it is a real folder owned by the effective user and
 * closed to group and others. The folder comes back held open, or with the reason it was refused.
 * runtime_folders names the per-user meeting folders from the effective uid.
 */
#include "platform/folders/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/folders/UserFolders.h"

namespace platform {

namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kGroupOrOthers = 077;
constexpr const char* kSessionRuntimeParent = "/run/user";
constexpr const char* kFixedRuntimeParent = "/tmp";

PrivateFolder refused(const std::filesystem::path& folder, std::string reason) {
    return {folder, FileDescriptor(), std::move(reason)};
}

} // namespace

PrivateFolder open_private_folder(const std::filesystem::path& folder, bool make) {
    if (folder.empty()) {
        return refused(folder, "no folder");
    }
    struct stat info {};
    // Only a path that does not exist at all is made; a symbolic link, even a dangling one, is
    // left for the open to refuse.
    if (make && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) {
        create_folders(folder, kPrivateMode);
    }
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        const int error = errno;
        return refused(folder, error == ELOOP || error == ENOTDIR
                                   ? std::string("not a folder")
                                   : std::string("cannot be opened: ") + std::strerror(error));
    }
    // Owner and mode are read from the open descriptor, so they describe the folder that will be
    // used.
    if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        return refused(folder, "owned by another user");
    }
    if ((info.st_mode & kGroupOrOthers) != 0) {
        return refused(folder, "open to group or others");
    }
    return {folder, std::move(fd), {}};
}

RuntimeFolders runtime_folders(const std::string& name) {
    const std::string uid = std::to_string(::geteuid());
    // Example: name "app" and uid 1000 give /run/user/1000 and /tmp/app-1000.
    return {std::filesystem::path(kSessionRuntimeParent) / uid,
            std::filesystem::path(kFixedRuntimeParent) / (name + "-" + uid)};
}

} // namespace platform
