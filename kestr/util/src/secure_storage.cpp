/*
 * Keeps one secret per key in memory and mirrors it to a keychain: the platform's installed one if
 * there is one, else a file keychain in the user's storage folder. The value is read once at
 * construction. Each set that changes it wipes the old bytes, keeps the new ones and writes them
 * with add, or with update when the item already exists. A reader-writer lock lets value() run
 * alongside other readers, while set and load hold it exclusively.
 */
#include "kestr/util/src/secure_storage.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "kestr/configuration/src/dfu/paths.h"
#include "kestr/util/src/log.h"
#include "platform/keychain/FileKeychain.h"
#include "platform/utilkit/SpinRWLock.h"

namespace kestr::util {

namespace keychain = ::platform::keychain;

namespace {

constexpr const char* kStorageFolder = "secure_storage";

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
}

// A plain loop: a pattern matcher that recurses per character overflows the stack on long keys.
void check_key(const std::string& key) {
    if (key.empty() || !std::all_of(key.begin(), key.end(), is_key_char)) {
        throw std::invalid_argument("the specified key contains invalid characters!");
    }
}

// An installed keychain wins; otherwise the file keychain's folder is the user's storage directory
// joined with "secure_storage", or an empty path when that directory is empty.
std::shared_ptr<keychain::Keychain> open_keychain() {
    if (auto installed = keychain::installed_keychain()) {
        return installed;
    }
    std::filesystem::path folder;
    auto base = configuration::paths::current_user_storage_directory();
    if (!base.empty()) {
        folder = std::filesystem::path(base.string()) / kStorageFolder;
    }
    return std::make_shared<keychain::FileKeychain>(folder);
}

} // namespace

class secure_storage::impl {
public:
    explicit impl(const std::string& key) : m_key(key), m_keychain(open_keychain()) {
        std::unique_lock lock(m_lock);
        load();
    }

    ~impl() { thekogans::util::WipeSecureString(m_value); }

    secure_string value() const {
        std::shared_lock lock(m_lock);
        return m_value;
    }

    void set(const secure_string& value) {
        std::unique_lock lock(m_lock);
        // An unchanged value is neither wiped nor written again.
        if (value == m_value) {
            return;
        }
        // Wiped before the assignment so the previous secret's bytes are cleared.
        thekogans::util::WipeSecureString(m_value);
        m_value = value;
        save();
    }

private:
    // Service, label and access group come from configuration and are the same for every instance;
    // only the key tells the items apart.
    keychain::Query query() const {
        return {configuration::paths::secure_storage_service(), configuration::paths::secure_storage_label(),
                configuration::paths::secure_storage_access_group(), m_key};
    }

    void load() {
        secure_string data;
        keychain::Status status = m_keychain->copy_matching(query(), data);
        if (status == keychain::kSuccess) {
            // Swapping leaves the read bytes only in m_value; the local takes the previous value.
            m_value.swap(data);
            return;
        }
        thekogans::util::WipeSecureString(m_value);
        if (status == keychain::kItemNotFound) {
            KESTR_UTIL_LOG(log_level::info, "%s", "There is no secure storage data.\n");
        } else {
            KESTR_UTIL_LOG(log_level::warning, "Failed to retrieve item with %d\n", status);
        }
    }

    void save() {
        // A failed save only logs; m_value keeps the new value for this process.
        keychain::Status status = m_keychain->add(query(), m_value);
        if (status == keychain::kDuplicateItem) {
            KESTR_UTIL_LOG(log_level::info, "%s", "The item already exists. Updating it instead...\n");
            status = m_keychain->update(query(), m_value);
        }
        if (status != keychain::kSuccess) {
            KESTR_UTIL_LOG(log_level::warning, "Failed to save secure data with %d\n", status);
        }
    }

    mutable thekogans::util::SpinRWLock m_lock; // shared to read m_value, exclusive to load and set it
    std::string m_key;
    std::shared_ptr<keychain::Keychain> m_keychain;
    secure_string m_value;
};

secure_storage::secure_storage(const std::string& key) {
    check_key(key);
    m_impl = std::make_unique<impl>(key);
}

secure_storage::~secure_storage() = default;

secure_string secure_storage::value() const {
    return m_impl->value();
}

void secure_storage::set_value(secure_string&& value) {
    m_impl->set(value);
}

void secure_storage::set_value(const secure_string& value) {
    m_impl->set(value);
}

void secure_storage::set_value(const std::string& value) {
    // The copy is wiped after set, which keeps its own copy in m_value.
    secure_string converted(value.c_str());
    m_impl->set(converted);
    thekogans::util::WipeSecureString(converted);
}

} // namespace kestr::util
