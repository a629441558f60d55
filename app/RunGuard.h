#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders/FileLock.h"
#include "platform/folders/PrivateFolder.h"

// Only one copy of the updater runs for a user: the copy that holds the lock on the key's file in
// the user's runtime folders runs, every other leaves. The folders are named from the user alone, so
// copies started with different environments meet on them; the session's folder is locked too while
// it exists, so a copy started before or after the session is made still meets the others. The
// kernel lets the locks go however a copy ends, so a killed copy keeps no one out. When no place can
// be taken (an unsafe folder, a lock that cannot be taken), no copy runs: two copies must never
// update one device at once.
class RunGuard {
public:
    enum class Start {
        Running,        // this copy holds the key
        AnotherRunning, // another copy holds it
        Refused,        // the key cannot be held here at all: refusal() says why
    };

    // The key's files in the user's runtime folders, or in those useFolders named.
    explicit RunGuard(const QString& key);
    RunGuard(const QString& key, const platform::RuntimeFolders& folders);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // Folders every later RunGuard(key) of this process uses in place of the user's; none gives the
    // user's back. For a test build of the program, set before it starts.
    static void useFolders(std::optional<platform::RuntimeFolders> folders);

    bool isAnotherRunning();
    Start tryToRun();
    // Why the key cannot be held in one of the places: the folder or file and the system's reason.
    // Empty when every place was taken or another copy holds one; set with Running when the other
    // place was taken all the same.
    const std::string& refusal() const { return m_refusal; }
    void release();

private:
    const QString key;
    // The fixed folder's lock first, then the session folder's when it is taken: every copy takes
    // them in this order.
    std::vector<platform::FileLock> locks;
    std::string m_refusal;
};
