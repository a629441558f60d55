#include "app/RunGuard.h"

#include <QCryptographicHash>
#include <cstdint>

namespace {

// The marker carries no data; only its existence counts.
constexpr int kMarkerSize = sizeof(std::uint64_t);

QString generateKeyHash(const QString& key, const QString& salt) {
    QByteArray data = key.toUtf8();
    data.append(salt.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

} // namespace

RunGuard::RunGuard(const QString& key)
    : key(key), memLockKey(generateKeyHash(key, QStringLiteral("_memLockKey"))),
      sharedMemKey(generateKeyHash(key, QStringLiteral("_sharedmemKey"))), sharedMem(sharedMemKey),
      memLock(memLockKey, 1, QSystemSemaphore::Open) {
    memLock.acquire();
    {
        // Attaching and detaching again removes a segment a crashed copy left with nobody attached.
        QSharedMemory stale(sharedMemKey);
        stale.attach(QSharedMemory::ReadWrite);
    }
    memLock.release();
}

RunGuard::~RunGuard() {
    release();
}

bool RunGuard::isAnotherRunning() {
    if (sharedMem.isAttached()) {
        return false;
    }
    memLock.acquire();
    const bool running = sharedMem.attach(QSharedMemory::ReadWrite);
    if (running) {
        sharedMem.detach();
    }
    memLock.release();
    return running;
}

bool RunGuard::tryToRun() {
    if (isAnotherRunning()) {
        return false;
    }
    memLock.acquire();
    const bool created = sharedMem.create(kMarkerSize, QSharedMemory::ReadWrite);
    memLock.release();
    if (!created) {
        release();
        return false;
    }
    return true;
}

void RunGuard::release() {
    memLock.acquire();
    if (sharedMem.isAttached()) {
        sharedMem.detach();
    }
    memLock.release();
}
