// File helpers of the platform queries; they hold nothing open after they return.
#include "kestr/util/src/platform.h"

#include <array>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <istream>
#include <memory>
#include <sys/stat.h>

#include "kestr/util/src/log.h"
#include "kestr/util/src/path_utils.h"

namespace kestr::util::platform {

namespace fs = boost::filesystem;

namespace platform_detail {

// 128 KiB is read from the input stream per write.
constexpr std::size_t kStreamCopyBlock = 131072;
constexpr fs::perms kOwnerWrite = fs::owner_write;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// An empty extension matches every path. Otherwise the extension must include its dot, so ".log"
// matches "a.log" and "log" matches nothing.
bool has_extension(const fs::path& path, const std::string& extension) {
    return extension.empty() || path.extension() == fs::path(extension);
}

} // namespace platform_detail

std::FILE* fopen(const fs::path& path, const std::string& mode) {
    std::FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (!file) {
        // errno is saved before logging, because the logger's own calls can overwrite it.
        int error = errno;
        KESTR_UTIL_LOG(log_level::info, "Could not open file \"%s\" with mode \"%s\", err=%d\n", path.c_str(),
                       mode.c_str(), error);
        // Callers report the reason too.
        errno = error;
    }
    return file;
}

std::string bin_read(const fs::path& path) {
    platform_detail::FileHandle file(platform::fopen(path, "rb"));
    if (!file) {
        KESTR_UTIL_LOG(log_level::warning,
                       "Failed to bin_read '%s': file not found or inaccessible. errno: %d\n", path.c_str(),
                       errno);
        return {};
    }
    // A folder opens as a stream too, with a meaningless size: only regular files are read.
    struct stat info {};
    // fstat runs on the descriptor that is already open, so the type it checks is the type of the
    // file actually opened.
    if (::fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        KESTR_UTIL_LOG(log_level::warning,
                       "Failed to bin_read '%s': file not found or inaccessible. errno: %d\n", path.c_str(),
                       S_ISDIR(info.st_mode) ? EISDIR : errno);
        return {};
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        KESTR_UTIL_LOG(log_level::warning, "Failed to bin_read '%s': cannot seek to end of file.\n",
                       path.c_str());
        return {};
    }
    // ftell returns -1 on failure, which the size check below catches before it is used as a
    // length.
    long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        KESTR_UTIL_LOG(log_level::warning, "Failed to bin_read '%s': cannot seek to end of file.\n",
                       path.c_str());
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    long count = static_cast<long>(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    // A short read, for example when the file shrank after the size was taken, returns empty
    // rather than a zero-padded buffer.
    if (count < size) {
        KESTR_UTIL_LOG(log_level::warning, "Failed to bin_read '%s': size was %ld, but only read %ld\n",
                       path.c_str(), size, count);
        return {};
    }
    return bytes;
}

bool bin_write(const fs::path& path, const std::string& bytes) {
    // The result is ignored: if the parent cannot be created, the fopen below fails and reports
    // it.
    path_utils::create_directories(path.parent_path());
    platform_detail::FileHandle file(platform::fopen(path, "wb"));
    if (!file) {
        KESTR_UTIL_LOG(log_level::warning, "Failed to bin_write '%s'\n", path.c_str());
        return false;
    }
    std::size_t count = std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // Data still buffered is only written at close: a failing close is a failed write as well.
    bool closed = std::fclose(file.release()) == 0;
    if (count != bytes.size() || !closed) {
        KESTR_UTIL_LOG(log_level::warning,
                       "Failed to bin_write '%s': tried write %d bytes, but only %d written.\n", path.c_str(),
                       static_cast<int>(bytes.size()), closed ? static_cast<int>(count) : 0);
        return false;
    }
    return true;
}

bool bin_write(const fs::path& path, std::istream& input) {
    // trunc empties an existing file, so a failed copy can leave it shorter than before.
    fs::ofstream output(path, std::ios::binary | std::ios::trunc);
    if (!output.good()) {
        KESTR_UTIL_LOG(log_level::error, "Failed to create file %s for writing.\n", path.c_str());
        return false;
    }
    std::array<char, platform_detail::kStreamCopyBlock> buffer;
    std::uint64_t total = 0;
    // A short read at the end of the input sets eof and fail, but gcount still counts the bytes
    // read, so the last partial block is written before the loop ends.
    while (input.good()) {
        input.read(buffer.data(), buffer.size());
        std::streamsize count = input.gcount();
        output.write(buffer.data(), count);
        total += static_cast<std::uint64_t>(count);
    }
    output.close();
    // End of input also sets fail on input, so only bad() counts as a read error there.
    if (input.bad() || output.fail()) {
        KESTR_UTIL_LOG(log_level::error, "Failed to write file %s.\n", path.c_str());
        return false;
    }
    KESTR_UTIL_LOG(log_level::debug, "Wrote %d bytes to file %s.\n", static_cast<int>(total), path.c_str());
    return true;
}

int change_mode(const fs::path& path, unsigned short mode) {
    // Returns chmod's result, 0 on success and -1 with errno set on failure.
    return ::chmod(path.c_str(), mode);
}

std::uint64_t get_disk_space_remaining(const fs::path& path) {
    // Without an error_code, fs::space throws filesystem_error when the path cannot be queried.
    return fs::space(path).available;
}

bool is_file_writable(const fs::path& path) {
    // Without an error_code, status throws for errors other than a missing path.
    fs::file_status status = fs::status(path);
    if (!fs::exists(status)) {
        return false;
    }
    // Only the owner's write bit is tested, not whether this process could actually write the
    // file.
    return (status.permissions() & platform_detail::kOwnerWrite) != 0;
}

std::vector<fs::path> glob(const fs::path& root, const std::string& extension) {
    boost::system::error_code error;
    fs::file_status status = fs::status(root, error);
    if (error || !fs::exists(status)) {
        return {};
    }
    // The symlink test uses symlink_status, so a link is returned as a single match rather than
    // followed into a folder.
    if (fs::is_regular_file(status) || fs::is_symlink(fs::symlink_status(root, error))) {
        return platform_detail::has_extension(root, extension) ? std::vector<fs::path>{root}
                                                               : std::vector<fs::path>{};
    }
    std::vector<fs::path> found;
    // The recursive walk has no error_code and throws on a folder it cannot read. Folders whose
    // names match the extension are returned as well.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        if (platform_detail::has_extension(it->path(), extension)) {
            found.push_back(it->path());
        }
    }
    return found;
}

} // namespace kestr::util::platform
