#include "app/RunGuard.h"

#include <QCryptographicHash>
#include <algorithm>
#include <mutex>

namespace run_guard_detail {

// The fixed runtime folder is /tmp/kestrane-dfu-<uid>.
constexpr const char* kRuntimeFolderName = "kestrane-dfu";
constexpr const char* kLockFileSuffix = ".lock";

// The key never becomes a path element itself: its file is named by its hex SHA-1.
std::string lockFileName(const QString& key) {
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().toStdString() +
           kLockFileSuffix;
}

struct FolderChoice {
    std::mutex mutex;
    std::optional<platform::RuntimeFolders> folders;
};

FolderChoice& folderChoice() {
    static FolderChoice choice;
    return choice;
}

platform::RuntimeFolders chosenFolders() {
    FolderChoice& choice = folderChoice();
    const std::lock_guard<std::mutex> hold(choice.mutex);
    return choice.folders.value_or(platform::runtime_folders(kRuntimeFolderName));
}

} // namespace run_guard_detail

RunGuard::RunGuard(const QString& key) : RunGuard(key, run_guard_detail::chosenFolders()) {}

RunGuard::RunGuard(const QString& key, const platform::RuntimeFolders& folders) : key(key) {
    const std::string name = run_guard_detail::lockFileName(key);
    locks.emplace_back(platform::open_private_folder(folders.fixed, true), name);
    // A session folder that is missing or not private is not the session's: the fixed folder
    // alone then keeps the copies apart.
    const platform::PrivateFolder session = platform::open_private_folder(folders.session, false);
    if (session.isOpen()) {
        locks.emplace_back(session, name);
    }
}

RunGuard::~RunGuard() {
    release();
}

void RunGuard::useFolders(std::optional<platform::RuntimeFolders> folders) {
    run_guard_detail::FolderChoice& choice = run_guard_detail::folderChoice();
    const std::lock_guard<std::mutex> hold(choice.mutex);
    choice.folders = std::move(folders);
}

bool RunGuard::isAnotherRunning() {
    return std::any_of(locks.begin(), locks.end(), [](platform::FileLock& lock) { return lock.isLockedElsewhere(); });
}

RunGuard::Start RunGuard::tryToRun() {
    m_refusal.clear();
    if (isAnotherRunning()) {
        return Start::AnotherRunning;
    }
    // A copy that holds one of the places keeps out every other copy: one that finds the same place
    // meets it there, and one that does not find it must take the other place, which it cannot
    // either. So a place refused to this user, such as a fixed folder that someone else made first,
    // stops no copy that holds the session's.
    bool held = false;
    for (platform::FileLock& lock : locks) {
        if (lock.tryLock()) {
            held = true;
        } else if (lock.failure().empty()) {
            release();
            m_refusal.clear();
            return Start::AnotherRunning;
        } else if (m_refusal.empty()) {
            m_refusal = lock.failure();
        }
    }
    return held ? Start::Running : Start::Refused;
}

void RunGuard::release() {
    for (platform::FileLock& lock : locks) {
        lock.unlock();
    }
}
