#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace legacy {

// The packaged-content format: a 64-byte tag, the plain length L (u32, little-endian), the plain
// bytes padded to N = L rounded up to 8 and enciphered with Blowfish in CBC mode, then a check
// block (the last cipher block, or the initialisation vector, enciphered once more) stored as two
// little-endian u32. The file is N + 76 bytes long.
//
// The key and the initialisation vector come from the caller: the program carries no key of its own.
class CPackagingUtils {
public:
    static constexpr std::size_t kTagSize = 64;
    static constexpr std::size_t kHeaderSize = kTagSize + 4;
    static constexpr std::size_t kCheckSize = 8;
    static constexpr std::size_t kOverhead = kHeaderSize + kCheckSize;
    static const char kTag[kTagSize];

    // The initialisation vector's low 32 bits are the first half of the block, its high 32 bits the
    // second.
    CPackagingUtils(std::string key, std::uint64_t initialisationVector);

    // The packaged form of the plain bytes; null when L is too large for the format.
    std::unique_ptr<std::uint8_t[]> EncryptContent(const void* plain, unsigned length, unsigned* outLength) const;
    // The plain bytes (outLength of them), a copy of content that is not packaged, or null for a
    // damaged package.
    std::unique_ptr<std::uint8_t[]> DecryptContent(const void* data, unsigned length, unsigned* outLength) const;

    static std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple);

private:
    const std::string m_key;
    const std::uint32_t m_ivLeft;
    const std::uint32_t m_ivRight;
};

} // namespace legacy
