#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/blowfish.h>

namespace legacy {

// The published Blowfish cipher (64-bit block, 16 rounds). A block is two 32-bit halves; in byte
// buffers each half is big-endian.
class BlowFish {
public:
    static constexpr std::size_t kBlockSize = 8;

    // Throws std::invalid_argument for a key under 1 or over 56 bytes.
    BlowFish(const void* key, std::size_t length);
    ~BlowFish();
    BlowFish(const BlowFish&) = delete;
    BlowFish& operator=(const BlowFish&) = delete;

    void Encrypt(std::uint32_t& left, std::uint32_t& right) const;
    void Decrypt(std::uint32_t& left, std::uint32_t& right) const;
    // CBC mode over whole blocks from the chaining value (left, right), which ends as the last
    // cipher block. Throws std::invalid_argument for a length that is not a multiple of 8.
    void EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t& left,
                    std::uint32_t& right) const;
    void DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t& left,
                    std::uint32_t& right) const;

private:
    BF_KEY m_schedule;
};

} // namespace legacy
