/*
 * Keeps the store password in the secure storage under one fixed account. The constructor, when
 * asked, makes and saves a random password if none is stored; retrieve_password copies the stored
 * value into a SecureBuffer; store_password writes a buffer and then reads the store again to
 * confirm. The secure_string copies made on the way are wiped once used.
 */
#include "vorlat/encryption/vorlat_encryption_password.h"

#include <algorithm>

#include "kestr/util/src/secure_storage.h"
#include "platform/logger/LoggerMgr.h"
#include "platform/utilkit/RandomSource.h"

namespace kestr::vorlat::encryption {

using kestr::util::secure_storage;
using kestr::util::secure_string;
using thekogans::util::LoggerMgr;
using thekogans::util::SecureBuffer;

namespace vorlat_encryption_password_detail {

// Every read and write uses this account, so changing it leaves the existing entry unreachable.
constexpr const char* kAccount = "qeftanukorivesplamgobuthenxicradwylopemsatuvirkongleshabatrimoqu";

#define PASSWORD_LOG(level, ...) UTIL_LOG("global", level, __VA_ARGS__)

// The stored value, read afresh from the store.
secure_string stored_value() {
    return secure_storage(kAccount).value();
}

} // namespace vorlat_encryption_password_detail

vorlat_encryption_password::vorlat_encryption_password(bool initialize) {
    if (!initialize) {
        return;
    }
    // A stored password of any non-zero length is kept as it is.
    if (retrieve_password().GetDataAvailableForReading() > 0) {
        return;
    }
    // May hold fewer than 2048 bytes if the random source fell short; it is stored without
    // overwrite, so a value stored meanwhile is not replaced.
    SecureBuffer password = generate_password(password_length);
    if (store_password(password, false)) {
        PASSWORD_LOG(LoggerMgr::Debug, "%s", "Initialization was successful.\n");
    } else {
        PASSWORD_LOG(LoggerMgr::Error, "%s", "Initialization failed.\n");
    }
}

SecureBuffer vorlat_encryption_password::retrieve_password() const noexcept {
    secure_string value = vorlat_encryption_password_detail::stored_value();
    SecureBuffer buffer(value.size());
    std::copy(value.begin(), value.end(), buffer.GetWritePtr());
    buffer.AdvanceWriteOffset(value.size());
    thekogans::util::WipeSecureString(value);
    return buffer;
}

SecureBuffer vorlat_encryption_password::generate_password(std::size_t length) const noexcept {
    using thekogans::util::RandomSource;
    SecureBuffer buffer(length);
    // Seed bytes come first and GetBytes fills any rest; a buffer still short after both is
    // returned with what it has, after a warning.
    buffer.AdvanceWriteOffset(RandomSource::GetSeed(buffer.GetWritePtr(), buffer.GetDataAvailableForWriting()));
    if (buffer.GetDataAvailableForWriting() > 0) {
        buffer.AdvanceWriteOffset(
            RandomSource::GetBytes(buffer.GetWritePtr(), buffer.GetDataAvailableForWriting()));
    }
    if (buffer.GetDataAvailableForWriting() > 0) {
        PASSWORD_LOG(LoggerMgr::Warning, "%s", "Unable to generate with specified length.\n");
    }
    return buffer;
}

bool vorlat_encryption_password::store_password(const SecureBuffer& buffer, bool overwrite) const noexcept {
    secure_string written(reinterpret_cast<const char*>(buffer.GetReadPtr()), buffer.GetDataAvailableForReading());
    {
        secure_storage storage(vorlat_encryption_password_detail::kAccount);
        secure_string existing = storage.value();
        // Without overwrite a non-empty stored value wins, nothing is written, and false is
        // returned.
        const bool keep = !existing.empty() && !overwrite;
        thekogans::util::WipeSecureString(existing);
        if (keep) {
            thekogans::util::WipeSecureString(written);
            return false;
        }
        // set_value gets a copy, so `written` stays intact for the check below.
        secure_string handed = written;
        storage.set_value(std::move(handed));
        thekogans::util::WipeSecureString(handed);
    }
    // The storage object keeps the value it was given even when the store refused it: only a fresh
    // read tells what was saved.
    secure_string saved = vorlat_encryption_password_detail::stored_value();
    // An empty buffer never counts as stored, since an empty read means nothing is saved.
    const bool stored = !saved.empty() && saved == written;
    thekogans::util::WipeSecureString(saved);
    thekogans::util::WipeSecureString(written);
    return stored;
}

} // namespace kestr::vorlat::encryption

#undef PASSWORD_LOG
