#include "platform/utilkit/RandomSource.h"

#include <climits>
#include <openssl/rand.h>

namespace thekogans::util {

namespace random_source_detail {

template <typename Generate>
std::size_t fill(Generate generate, void* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    // OpenSSL counts in int; larger requests are refused rather than cut short silently.
    if (count > static_cast<std::size_t>(INT_MAX)) {
        return 0;
    }
    return generate(static_cast<unsigned char*>(buffer), static_cast<int>(count)) == 1 ? count : 0;
}

} // namespace random_source_detail

std::size_t RandomSource::GetSeed(void* buffer, std::size_t count) {
    return random_source_detail::fill(RAND_priv_bytes, buffer, count);
}

std::size_t RandomSource::GetBytes(void* buffer, std::size_t count) {
    return random_source_detail::fill(RAND_bytes, buffer, count);
}

} // namespace thekogans::util
