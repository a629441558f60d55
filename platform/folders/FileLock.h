#pragma once

#include <string>

#include "platform/folders/FileDescriptor.h"
#include "platform/folders/PrivateFolder.h"

namespace platform {

// An exclusive advisory lock on a file in a private folder, never waited for. The kernel lets it go
// when the process ends, however it ends, so nothing is left that keeps a later copy out; two opens
// of the file exclude each other, within one process too. Programs this process starts do not
// inherit it.
class FileLock {
public:
    // Opens the file `name` in the folder, making it (mode 0600) when missing; nothing is locked yet.
    // `name` must be a plain file name, and a symbolic link in its place is not followed. Only a
    // regular file is taken: a folder, FIFO, device or socket in its place is refused, without waiting.
    FileLock(const PrivateFolder& folder, const std::string& name);

    bool isOpen() const { return m_file.valid(); }
    // Why the file is not open, or why the last tryLock failed other than by another open holding
    // the lock; empty when neither happened.
    const std::string& failure() const { return m_failure; }

    bool isLocked() const { return m_locked; }
    // True when another open of the file holds the lock.
    bool isLockedElsewhere();
    // True when this object holds the lock now. False with no failure() when another open holds it.
    bool tryLock();
    void unlock();

private:
    FileDescriptor m_file;
    std::string m_path;
    std::string m_failure;
    bool m_locked = false;
};

} // namespace platform
