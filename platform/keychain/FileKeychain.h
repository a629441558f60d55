#pragma once

#include <filesystem>

#include "platform/keychain/Keychain.h"

namespace platform::keychain {

// Linux back end: one file per account in a private folder. The folder is created with mode 0700
// and refused when it is a symbolic link, belongs to another user, or is open to group or others.
// Item files are created 0600, written beside their final name and renamed into place, and never
// followed when they are symbolic links. The service, label and access group do not take part: the
// folder belongs to this application alone.
class FileKeychain : public Keychain {
public:
    // An empty folder refuses every call.
    explicit FileKeychain(std::filesystem::path folder);

    Status copy_matching(const Query& query, thekogans::util::SecureString& data) override;
    Status add(const Query& query, const thekogans::util::SecureString& data) override;
    Status update(const Query& query, const thekogans::util::SecureString& data) override;

private:
    std::filesystem::path m_folder;
};

} // namespace platform::keychain
