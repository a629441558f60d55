#include "platform/folders/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/folders/FileKind.h"

namespace platform {

namespace {

constexpr mode_t kLockFileMode = 0600;

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// flock without waiting; false when another open holds the lock (or on failure).
bool lock_now(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

FileLock::FileLock(const PrivateFolder& folder, const std::string& name) : m_path((folder.path / name).string()) {
    if (!folder.isOpen()) {
        m_failure = "folder " + folder.path.string() + " refused: " + folder.refusal;
        return;
    }
    if (!plain_file_name(name)) {
        m_failure = "not a plain file name: " + name;
        return;
    }
    // The open does not wait: on a FIFO in the file's place it would wait for a writer for good. A
    // terminal there does not become the process's controlling one before it is refused.
    m_file = FileDescriptor(::openat(folder.descriptor.get(), name.c_str(),
                                     O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                     kLockFileMode));
    if (!m_file.valid()) {
        m_failure = m_path + " cannot be opened: " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(m_file.get(), &info) != 0) {
        m_failure = m_path + " cannot be examined: " + std::strerror(errno);
        m_file.close();
    } else if (!S_ISREG(info.st_mode)) {
        m_failure = m_path + " is " + not_a_regular_file(info.st_mode);
        m_file.close();
    }
}

bool FileLock::isLockedElsewhere() {
    if (m_locked || !isOpen()) {
        return false;
    }
    if (!lock_now(m_file.get(), LOCK_EX)) {
        return errno == EWOULDBLOCK;
    }
    lock_now(m_file.get(), LOCK_UN);
    return false;
}

bool FileLock::tryLock() {
    if (!m_locked && isOpen()) {
        m_locked = lock_now(m_file.get(), LOCK_EX);
        if (!m_locked && errno != EWOULDBLOCK) {
            m_failure = m_path + " cannot be locked: " + std::strerror(errno);
        }
    }
    return m_locked;
}

void FileLock::unlock() {
    if (m_locked) {
        lock_now(m_file.get(), LOCK_UN);
        m_locked = false;
    }
}

} // namespace platform
