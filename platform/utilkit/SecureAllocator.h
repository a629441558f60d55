#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace thekogans::util {

// Memory for secrets: every block is wiped before it goes back to the system.
struct SecureAllocator {
    static void* Alloc(std::size_t size);
    static void Free(void* pointer, std::size_t size) noexcept;
};

// A standard allocator over SecureAllocator, for containers that hold secrets.
template <typename T>
struct stdSecureAllocator {
    using value_type = T;

    stdSecureAllocator() noexcept = default;
    template <typename U>
    stdSecureAllocator(const stdSecureAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(SecureAllocator::Alloc(count * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        SecureAllocator::Free(pointer, count * sizeof(T));
    }

    template <typename U>
    bool operator==(const stdSecureAllocator<U>&) const noexcept {
        return true;
    }
};

// Text whose out-of-line buffer is wiped when it is released. The short-string buffer inside the
// object itself is not: owners of a secret wipe it with WipeSecureString before letting it go.
using SecureString = std::basic_string<char, std::char_traits<char>, stdSecureAllocator<char>>;

// Overwrites the string's bytes (its whole capacity) with zeros and empties it.
void WipeSecureString(SecureString& text) noexcept;
// The same for a plain string that held a secret for a moment.
void WipeString(std::string& text) noexcept;

} // namespace thekogans::util
