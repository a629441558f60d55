/*
 * Creates a uniquely named file in the system temporary folder, fills it and closes it. The file
 * is unlinked again on failure or when the object is destroyed.
 */
#include "app/update/TemporaryFile.h"

#include <cerrno>
#include <unistd.h>

#include "kestr/util/src/platform.h"

namespace temporary_file_detail {

constexpr const char* kTemplate = "/XXXXXX";

bool write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace temporary_file_detail

std::unique_ptr<TemporaryFile> TemporaryFile::create(const char* data, std::size_t length) {
    std::string path = kestr::util::platform::get_os_temp_directory() + temporary_file_detail::kTemplate;
    const int fd = ::mkstemp(path.data()); // mode 0600
    if (fd < 0) {
        return nullptr;
    }
    const bool written = temporary_file_detail::write_all(fd, data, length);
    // close is checked too, as it can report a write error. On either failure the file is removed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::make_unique<TemporaryFile>(std::move(path));
}

TemporaryFile::~TemporaryFile() {
    ::unlink(m_path.c_str());
}
