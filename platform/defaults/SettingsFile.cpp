/*
 * Reads settings files under the bounds of FileLimits.h, so that a damaged file reads as absent.
 * read_regular_file opens the file, checks its kind and size, and reads it in blocks, reporting to
 * DamagedFiles on any fault except plain absence. read_json_file adds a depth scan over the raw
 * text; it does not check that the text is valid JSON.
 */
#include "platform/defaults/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/FileLimits.h"
#include "platform/folders/FileKind.h"

namespace platform {

namespace {

constexpr std::size_t kReadBlock = 4096;

std::optional<std::string> damaged(const std::filesystem::path& file, const std::string& fault) {
    DamagedFiles::instance().report(file, fault);
    return std::nullopt;
}

// Must be called before anything else can change errno, so the reason given matches the call that
// failed.
std::string with_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// True when objects and arrays nest deeper than kDeepestNesting; brackets inside strings do not count.
bool nests_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kDeepestNesting) {
                return true;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    struct OpenFile {
        int fd;
        ~OpenFile() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } open_file{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (open_file.fd < 0) {
        // Nothing there: absent, not damaged.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        return damaged(file, with_error("cannot be opened"));
    }
    struct stat info {};
    if (::fstat(open_file.fd, &info) != 0) {
        return damaged(file, with_error("cannot be examined"));
    }
    if (!S_ISREG(info.st_mode)) {
        return damaged(file, not_a_regular_file(info.st_mode));
    }
    const std::string too_large = "larger than " + std::to_string(kLargestSettingsFile) + " bytes";
    // At 4194304 bytes the file passes; one byte more and it is reported without being read.
    if (static_cast<std::uintmax_t>(info.st_size) > kLargestSettingsFile) {
        return damaged(file, too_large);
    }
    std::string content;
    char block[kReadBlock];
    for (;;) {
        const ssize_t count = ::read(open_file.fd, block, sizeof block);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return damaged(file, with_error("cannot be read"));
        }
        if (count == 0) {
            return content;
        }
        // The file may have grown since it was measured.
        if (content.size() + static_cast<std::size_t>(count) > kLargestSettingsFile) {
            return damaged(file, too_large);
        }
        content.append(block, static_cast<std::size_t>(count));
    }
}

// A file that is absent or damaged stays none. Only text that was read is scanned for depth.
std::optional<std::string> read_json_file(const std::filesystem::path& file) {
    std::optional<std::string> content = read_regular_file(file);
    if (content && nests_too_deep(*content)) {
        return damaged(file,
                       "objects or arrays nested more than " + std::to_string(kDeepestNesting) + " deep");
    }
    return content;
}

} // namespace platform
