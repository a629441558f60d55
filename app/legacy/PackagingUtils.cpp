/*
 * Packages bytes into the tagged, Blowfish-enciphered format and unpacks them again. Each call
 * builds its own cipher from the stored key and starts chaining from the stored initialisation
 * vector, so one object can pack and unpack any number of buffers in any order. Unpacking passes
 * untagged input through as a copy and returns null only for tagged input whose length, layout or
 * check block is wrong.
 */
#include "app/legacy/PackagingUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/legacy/BlowFish.h"

namespace legacy {

namespace packaging_utils_detail {

// The largest plain length whose rounding to whole blocks still fits the length field.
constexpr std::uint64_t kMaxPlainLength = 0xFFFFFFF8u;

// Little-endian: 0x11223344 is stored as 44 33 22 11.
void write_u32(std::uint32_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Reads from the last byte down, so the result is the inverse of write_u32.
std::uint32_t read_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

std::unique_ptr<std::uint8_t[]> copy_of(const std::uint8_t* bytes, std::size_t length) {
    // At least one byte is allocated, so even an empty copy is a non-null pointer and cannot be
    // mistaken for the null that signals a damaged package.
    auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(length, 1));
    std::copy_n(bytes, length, copy.get());
    return copy;
}

} // namespace packaging_utils_detail

const char CPackagingUtils::kTag[kTagSize] = "# Kestrane Encryption {418329LL-50183I295-13251325321-N79204M};";
static_assert(sizeof("# Kestrane Encryption {418329LL-50183I295-13251325321-N79204M};") == CPackagingUtils::kTagSize);

// The low 32 bits seed the left half of the chaining block and the high 32 bits the right half.
CPackagingUtils::CPackagingUtils(std::string key, std::uint64_t initialisationVector)
    : m_key(std::move(key)),
      m_ivLeft(static_cast<std::uint32_t>(initialisationVector)),
      m_ivRight(static_cast<std::uint32_t>(initialisationVector >> 32)) {}

std::uint64_t CPackagingUtils::RoundUp(std::uint64_t value, std::uint64_t multiple) {
    // A zero multiple leaves the value unchanged. For example, 13 rounded to a multiple of 8 is
    // (13 + 7) / 8 * 8 = 16.
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

std::unique_ptr<std::uint8_t[]> CPackagingUtils::EncryptContent(const void* plain, unsigned length,
                                                                unsigned* outLength) const {
    // Null input is accepted only with length 0, which yields a package holding no plain bytes.
    if ((plain == nullptr && length != 0) || length > packaging_utils_detail::kMaxPlainLength) {
        return nullptr;
    }
    const BlowFish cipher(m_key.data(), m_key.size());
    const std::uint64_t padded = RoundUp(length, BlowFish::kBlockSize);
    const std::uint64_t total = padded + kOverhead;
    // 13 plain bytes pad to 16, so the package is 16 + 76 = 92 bytes; the total must still fit the
    // unsigned outLength.
    if (total > std::numeric_limits<unsigned>::max()) {
        return nullptr;
    }
    // make_unique value-initialises the array, so the padding bytes after the plain text are zero
    // before enciphering.
    auto out = std::make_unique<std::uint8_t[]>(total);
    std::memcpy(out.get(), kTag, kTagSize);
    packaging_utils_detail::write_u32(length, out.get() + kTagSize);
    std::uint8_t* body = out.get() + kHeaderSize;
    if (length != 0) {
        std::memcpy(body, plain, length);
    }
    // The chaining values are copied because the CBC pass updates them; they end holding the last
    // cipher block, which is enciphered once more to form the check block.
    std::uint32_t left = m_ivLeft;
    std::uint32_t right = m_ivRight;
    cipher.EncryptCBC(body, body, padded, left, right);
    cipher.Encrypt(left, right);
    packaging_utils_detail::write_u32(left, body + padded);
    packaging_utils_detail::write_u32(right, body + padded + 4);
    if (outLength != nullptr) {
        *outLength = static_cast<unsigned>(total);
    }
    return out;
}

std::unique_ptr<std::uint8_t[]> CPackagingUtils::DecryptContent(const void* data, unsigned length,
                                                                unsigned* outLength) const {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr && length != 0) {
        return nullptr;
    }
    // Input too short to hold the tag, or not starting with it, is treated as content that was
    // never packaged and is returned unchanged.
    if (length < kTagSize || std::memcmp(bytes, kTag, kTagSize) != 0) {
        if (outLength != nullptr) {
            *outLength = length;
        }
        return packaging_utils_detail::copy_of(bytes, length);
    }
    // Tagged: from here on anything that does not add up is a damaged package.
    if (length < kOverhead) {
        return nullptr;
    }
    const std::uint64_t plainLength = packaging_utils_detail::read_u32(bytes + kTagSize);
    const std::uint64_t padded = RoundUp(plainLength, BlowFish::kBlockSize);
    if (plainLength > packaging_utils_detail::kMaxPlainLength ||
        std::uint64_t{length} != padded + kOverhead) {
        return nullptr;
    }
    const BlowFish cipher(m_key.data(), m_key.size());
    // One spare byte beyond the padded size stays zero, so the plain text is always followed by a
    // NUL.
    auto plain = std::make_unique<std::uint8_t[]>(padded + 1);
    std::uint32_t left = m_ivLeft;
    std::uint32_t right = m_ivRight;
    cipher.DecryptCBC(bytes + kHeaderSize, plain.get(), padded, left, right);
    cipher.Encrypt(left, right);
    const std::uint8_t* check = bytes + kHeaderSize + padded;
    // Recomputes the check block from the stored cipher text and compares it; a mismatch means a
    // wrong key or vector, or altered content.
    if (left != packaging_utils_detail::read_u32(check) ||
        right != packaging_utils_detail::read_u32(check + 4)) {
        return nullptr;
    }
    if (outLength != nullptr) {
        *outLength = static_cast<unsigned>(plainLength);
    }
    return plain;
}

} // namespace legacy
