#pragma once

#include <cstddef>

namespace thekogans::util {

// The kit's random source, on OpenSSL's generator. Each call answers how many bytes it delivered:
// all of them, or none when the generator failed.
class RandomSource {
public:
    // Bytes from the generator's private stream, for seeds and secrets.
    static std::size_t GetSeed(void* buffer, std::size_t count);
    static std::size_t GetBytes(void* buffer, std::size_t count);
};

} // namespace thekogans::util
