#pragma once

#include <QString>

#include "platform/folders/FileLock.h"
#include "platform/folders/PrivateFolder.h"

// Only one copy of the updater runs for a user: the copy that holds the lock on the key's file in the
// user's runtime folder runs, every other leaves. The kernel lets the lock go however a copy ends,
// so a killed copy keeps no one out. When the folder is unsafe or the file cannot be opened, no copy
// runs: two copies must never update one device at once.
class RunGuard {
public:
    explicit RunGuard(const QString& key);
    // The key's file in `folder` in place of the user's runtime folder.
    RunGuard(const QString& key, const platform::PrivateFolder& folder);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    bool isAnotherRunning();
    bool tryToRun();
    void release();

private:
    const QString key;
    platform::FileLock lock;
};
