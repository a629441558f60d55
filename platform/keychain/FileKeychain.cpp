/*
 * Keeps each account's secret as one file in a private folder, and resolves every name relative to
 * a descriptor of that folder, which each call opens afresh after the account name is checked.
 * Reads copy the file into a SecureString. Writes go to a hidden, randomly named file beside the
 * item, which is synced to disk and then published by a hard link for add or a rename for update.
 * The temporary file is removed on each failure after its creation.
 */
#include "platform/keychain/FileKeychain.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/folders/PrivateFolder.h"
#include "platform/logger/LoggerMgr.h"

namespace platform::keychain {

using thekogans::util::SecureString;

namespace {

constexpr mode_t kItemMode = 0600;
constexpr std::size_t kReadBlock = 4096;
constexpr std::size_t kTemporarySuffixBytes = 8;
constexpr const char* kLogSubsystem = "keychain";

void log_refusal(const char* reason, const std::filesystem::path& folder) {
    UTIL_LOG(kLogSubsystem, thekogans::util::LoggerMgr::Warning, "Secure storage folder %s refused: %s\n",
             folder.c_str(), reason);
}

// Account names become file names: only a plain name that cannot clash with our temporary files.
bool valid_account(const std::string& account) {
    // A leading dot also rules out "." and "..". A slash would reach outside the folder, and a NUL
    // would cut the name short.
    return !account.empty() && account.front() != '.' && account.find('/') == std::string::npos &&
           account.find('\0') == std::string::npos;
}

// Opens the store's folder, creating it if needed, when only this user can reach it.
FileDescriptor open_folder(const std::filesystem::path& folder) {
    PrivateFolder opened = open_private_folder(folder, true);
    // A refusal is logged with its reason. Callers check the returned descriptor with valid() and
    // answer kIoError.
    if (!opened.isOpen()) {
        log_refusal(opened.refusal.c_str(), folder);
    }
    return std::move(opened.descriptor);
}

bool write_all(int fd, const SecureString& data) {
    std::size_t written = 0;
    // write may accept fewer bytes than asked, so the loop resumes at the first unwritten one.
    // EINTR retries, and a zero count fails rather than looping forever.
    while (written < data.size()) {
        ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Gives ".<account>." plus two hex digits per random byte: "mail" with bytes 3f a0 … gives
// ".mail.3fa0…". Empty when RAND_bytes fails.
std::string temporary_name(const std::string& account) {
    std::array<unsigned char, kTemporarySuffixBytes> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "." + account + ".";
    for (unsigned char byte : random) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0x0F];
    }
    return name;
}

// Writes the data to a new private file beside the item; its name, or empty on failure.
std::string write_temporary(int folder, const std::string& account, const SecureString& data) {
    std::string name = temporary_name(account);
    if (name.empty()) {
        return {};
    }
    // O_EXCL refuses a name that already exists, and O_NOFOLLOW refuses a symbolic link planted
    // under it.
    FileDescriptor file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kItemMode));
    if (!file.valid()) {
        return {};
    }
    // The data reaches disk before a link or rename exposes it. close is checked as well, since it
    // can report a failed write.
    bool ok = write_all(file.get(), data) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    if (!ok) {
        ::unlinkat(folder, name.c_str(), 0);
        return {};
    }
    return name;
}

Status read_item(int folder, const std::string& account, SecureString& data) {
    // A FIFO or device planted as an item must not block the open; the check below refuses it.
    FileDescriptor file(::openat(folder, account.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        return errno == ENOENT ? kItemNotFound : kIoError;
    }
    struct stat info {};
    // A folder or socket under the name also fails S_ISREG and answers kIoError.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return kIoError;
    }
    SecureString bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, kReadBlock> block;
    Status status = kSuccess;
    for (;;) {
        ssize_t count = ::read(file.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            status = kIoError;
            break;
        }
        if (count == 0) {
            break;
        }
        bytes.append(block.data(), static_cast<std::size_t>(count));
    }
    OPENSSL_cleanse(block.data(), block.size());
    // data changes only on success. After the swap, bytes holds data's former contents, so those,
    // or the bytes of a failed read, are wiped.
    if (status == kSuccess) {
        data.swap(bytes);
    }
    thekogans::util::WipeSecureString(bytes);
    return status;
}

} // namespace

FileKeychain::FileKeychain(std::filesystem::path folder) : m_folder(std::move(folder)) {}

Status FileKeychain::copy_matching(const Query& query, SecureString& data) {
    if (!valid_account(query.account)) {
        return kBadParameter;
    }
    FileDescriptor folder = open_folder(m_folder);
    if (!folder.valid()) {
        return kIoError;
    }
    return read_item(folder.get(), query.account, data);
}

Status FileKeychain::add(const Query& query, const SecureString& data) {
    if (!valid_account(query.account)) {
        return kBadParameter;
    }
    FileDescriptor folder = open_folder(m_folder);
    if (!folder.valid()) {
        return kIoError;
    }
    std::string temporary = write_temporary(folder.get(), query.account, data);
    if (temporary.empty()) {
        return kIoError;
    }
    // A hard link never replaces an existing name, so two adds cannot both succeed.
    Status status = kSuccess;
    if (::linkat(folder.get(), temporary.c_str(), folder.get(), query.account.c_str(), 0) != 0) {
        // After a link the item shares the temporary's file, so removing the temporary name keeps
        // the item. After a failure, the removal discards the data.
        status = errno == EEXIST ? kDuplicateItem : kIoError;
    }
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return status;
}

Status FileKeychain::update(const Query& query, const SecureString& data) {
    if (!valid_account(query.account)) {
        return kBadParameter;
    }
    FileDescriptor folder = open_folder(m_folder);
    if (!folder.valid()) {
        return kIoError;
    }
    struct stat info {};
    // update needs an existing item. A symbolic link under the name counts as present and is not
    // followed.
    if (::fstatat(folder.get(), query.account.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? kItemNotFound : kIoError;
    }
    std::string temporary = write_temporary(folder.get(), query.account, data);
    if (temporary.empty()) {
        return kIoError;
    }
    // renameat swaps the new file in as one step, so readers see the old data or the new, never a
    // mix.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), query.account.c_str()) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return kIoError;
    }
    return kSuccess;
}

} // namespace platform::keychain
