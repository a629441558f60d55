#pragma once

#include <cstddef>

#include "platform/utilkit/SecureBuffer.h"

namespace kestr::vorlat::encryption {

// The password of the analytics event store: 2048 random bytes, made once per machine and user and
// kept in the secure storage. It lives only in wiped memory.
class vorlat_encryption_password {
public:
    static constexpr std::size_t password_length = 2048;

    // With `initialize`, makes sure a password is stored.
    explicit vorlat_encryption_password(bool initialize);
    virtual ~vorlat_encryption_password() = default;

    // Every byte of the stored password; empty when there is none.
    thekogans::util::SecureBuffer retrieve_password() const noexcept;
    // `length` bytes, as many of them filled from the random source as it delivered.
    thekogans::util::SecureBuffer generate_password(std::size_t length) const noexcept;
    // True when the storage holds the buffer's bytes afterwards. An existing value is replaced only
    // with `overwrite`.
    bool store_password(const thekogans::util::SecureBuffer& buffer, bool overwrite) const noexcept;
};

} // namespace kestr::vorlat::encryption
