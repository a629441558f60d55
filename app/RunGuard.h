#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Only one copy of the updater runs on the machine: the copy that holds the marker segment of the
// key runs, every other leaves. A marker left by a crashed copy is cleared on construction.
class RunGuard {
public:
    explicit RunGuard(const QString& key);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    bool isAnotherRunning();
    bool tryToRun();
    void release();

private:
    const QString key;
    const QString memLockKey;
    const QString sharedMemKey;

    QSharedMemory sharedMem;
    QSystemSemaphore memLock;
};
