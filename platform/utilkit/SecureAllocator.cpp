/*
 * Backs memory for secrets with malloc and overwrites each block with OPENSSL_cleanse before
 * freeing it. The wipe helpers clear strings in place.
 */
#include "platform/utilkit/SecureAllocator.h"

#include <cstdlib>
#include <openssl/crypto.h>

namespace thekogans::util {

void* SecureAllocator::Alloc(std::size_t size) {
    // Asks for at least one byte, because malloc(0) may answer null, which would be thrown as a
    // failure.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (!pointer) {
        throw std::bad_alloc();
    }
    return pointer;
}

void SecureAllocator::Free(void* pointer, std::size_t size) noexcept {
    if (!pointer) {
        return;
    }
    OPENSSL_cleanse(pointer, size);
    std::free(pointer);
}

namespace secure_allocator_detail {

template <typename Text>
void wipe(Text& text) noexcept {
    // Growing to capacity makes every byte of the current buffer part of the string, so the
    // cleanse reaches bytes past the old length without reallocating.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace secure_allocator_detail

void WipeSecureString(SecureString& text) noexcept {
    secure_allocator_detail::wipe(text);
}

void WipeString(std::string& text) noexcept {
    secure_allocator_detail::wipe(text);
}

} // namespace thekogans::util
