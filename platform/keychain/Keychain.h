#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/utilkit/SecureAllocator.h"

namespace platform::keychain {

// Results with the values of the Security framework's status codes, which callers log as they are.
using Status = std::int32_t;
inline constexpr Status kSuccess = 0;
inline constexpr Status kIoError = -36;          // errSecIO: the store could not be read or written
inline constexpr Status kBadParameter = -50;     // errSecParam: an account that cannot name an item
inline constexpr Status kDuplicateItem = -25299; // errSecDuplicateItem
inline constexpr Status kItemNotFound = -25300;  // errSecItemNotFound

// What names one generic-password item.
struct Query {
    std::string service;
    std::string label;
    std::string access_group;
    std::string account;
};

// Stands in for the Keychain's generic-password items of this application.
class Keychain {
public:
    virtual ~Keychain() = default;

    // On success data holds the item's bytes; otherwise it is left empty.
    virtual Status copy_matching(const Query& query, thekogans::util::SecureString& data) = 0;
    // Creates the item; kDuplicateItem when it exists already.
    virtual Status add(const Query& query, const thekogans::util::SecureString& data) = 0;
    // Replaces the data of an existing item; kItemNotFound when there is none.
    virtual Status update(const Query& query, const thekogans::util::SecureString& data) = 0;
};

// A store installed for the whole process (tests install an in-memory one); null when none is, and
// users then open the file store in their own folder.
void install_keychain(std::shared_ptr<Keychain> keychain);
std::shared_ptr<Keychain> installed_keychain();

} // namespace platform::keychain
