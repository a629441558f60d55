#include "app/RunGuard.h"

#include <QCryptographicHash>

#include "app/logging/xLog.h"

namespace run_guard_detail {

constexpr const char* kTag = "RunGuard";
constexpr unsigned kError = 0;
// The fixed runtime folder, /tmp/kestrane-dfu-<uid>, where the session names none.
constexpr const char* kRuntimeFolderName = "kestrane-dfu";
constexpr const char* kLockFileSuffix = ".lock";

// The key never becomes a path element itself: its file is named by its hex SHA-1.
std::string lockFileName(const QString& key) {
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().toStdString() +
           kLockFileSuffix;
}

} // namespace run_guard_detail

RunGuard::RunGuard(const QString& key)
    : RunGuard(key, platform::runtime_folder(run_guard_detail::kRuntimeFolderName)) {}

RunGuard::RunGuard(const QString& key, const platform::PrivateFolder& folder)
    : key(key), lock(folder, run_guard_detail::lockFileName(key)) {
    if (!lock.isOpen()) {
        DFU_TRACE(run_guard_detail::kTag, run_guard_detail::kError, "No copy can hold the instance key: %s\n",
                  lock.failure().c_str());
    }
}

RunGuard::~RunGuard() {
    release();
}

bool RunGuard::isAnotherRunning() {
    return lock.isLockedElsewhere();
}

bool RunGuard::tryToRun() {
    if (isAnotherRunning()) {
        return false;
    }
    if (!lock.tryLock()) {
        release();
        return false;
    }
    return true;
}

void RunGuard::release() {
    lock.unlock();
}
