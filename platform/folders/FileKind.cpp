/*
 * Turns a stat mode into the reason a non-regular file is refused, for callers' messages.
 */
#include "platform/folders/FileKind.h"

#include <sys/stat.h>

namespace platform {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    // Any other type lands here, such as a symbolic link's mode from lstat.
    return "no regular file";
}

} // namespace

std::string not_a_regular_file(mode_t mode) {
    return std::string(kind_of(mode)) + ", not a regular file";
}

} // namespace platform
