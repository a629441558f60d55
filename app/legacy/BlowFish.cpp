/*
 * Wraps OpenSSL's Blowfish key schedule for the older firmware format. The constructor checks and
 * expands the key. Encrypt and Decrypt transform one block held as two 32-bit halves. The CBC
 * routines walk a byte buffer eight bytes at a time, converting each half with the big-endian
 * helpers, and carry the chaining value through the caller's references, so one stream can be
 * processed over several calls. The expanded key is wiped when the object is destroyed.
 */
#include "app/legacy/BlowFish.h"

#include <stdexcept>

#include <openssl/crypto.h>

// OpenSSL keeps its Blowfish calls only as deprecated low-level API; the packaged format needs the
// plain block cipher, so the warnings are silenced for this file alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace legacy {

namespace blow_fish_detail {

// Key bounds in bytes, checked before OpenSSL sees the key.
constexpr std::size_t kMinKey = 1;
constexpr std::size_t kMaxKey = 56;

// Big-endian: the bytes 01 02 03 04 give 0x01020304.
std::uint32_t read_half(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// The inverse of read_half: 0x01020304 gives the bytes 01 02 03 04.
void write_half(std::uint32_t half, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(half >> 24);
    bytes[1] = static_cast<std::uint8_t>(half >> 16);
    bytes[2] = static_cast<std::uint8_t>(half >> 8);
    bytes[3] = static_cast<std::uint8_t>(half);
}

// Example: a length of 16 passes and 12 throws; 0 passes, and the loops then do nothing.
void check_length(std::size_t length) {
    if (length % BlowFish::kBlockSize != 0) {
        throw std::invalid_argument("Invalid buffer size was passed to a Blowfish encryption or decryption routine.");
    }
}

} // namespace blow_fish_detail

BlowFish::BlowFish(const void* key, std::size_t length) {
    if (key == nullptr || length < blow_fish_detail::kMinKey || length > blow_fish_detail::kMaxKey) {
        throw std::invalid_argument("Invalid key length used to initialize BlowFish.");
    }
    // The cast to int cannot overflow, because the length was checked to be at most 56.
    BF_set_key(&m_schedule, static_cast<int>(length), static_cast<const unsigned char*>(key));
}

BlowFish::~BlowFish() {
    // Overwrites the expanded key so it does not stay in memory after the object is gone.
    OPENSSL_cleanse(&m_schedule, sizeof m_schedule);
}

void BlowFish::Encrypt(std::uint32_t& left, std::uint32_t& right) const {
    // BF_LONG may be wider than 32 bits, so the halves are copied into its array and back instead
    // of being passed directly.
    BF_LONG block[2] = {left, right};
    BF_encrypt(block, &m_schedule);
    left = static_cast<std::uint32_t>(block[0]);
    right = static_cast<std::uint32_t>(block[1]);
}

void BlowFish::Decrypt(std::uint32_t& left, std::uint32_t& right) const {
    BF_LONG block[2] = {left, right};
    BF_decrypt(block, &m_schedule);
    left = static_cast<std::uint32_t>(block[0]);
    right = static_cast<std::uint32_t>(block[1]);
}

void BlowFish::EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t& left,
                          std::uint32_t& right) const {
    blow_fish_detail::check_length(length);
    for (std::size_t offset = 0; offset < length; offset += kBlockSize) {
        // The plain text is XORed into the chaining value, and the encrypted result is both this
        // output block and the next chaining value.
        left ^= blow_fish_detail::read_half(in + offset);
        right ^= blow_fish_detail::read_half(in + offset + 4);
        Encrypt(left, right);
        blow_fish_detail::write_half(left, out + offset);
        blow_fish_detail::write_half(right, out + offset + 4);
    }
}

void BlowFish::DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t length, std::uint32_t& left,
                          std::uint32_t& right) const {
    blow_fish_detail::check_length(length);
    for (std::size_t offset = 0; offset < length; offset += kBlockSize) {
        // The whole cipher block is read before anything is written, so in and out may be the same
        // buffer. It becomes the next chaining value only after the plain text has been recovered
        // with the previous one.
        const std::uint32_t cipherLeft = blow_fish_detail::read_half(in + offset);
        const std::uint32_t cipherRight = blow_fish_detail::read_half(in + offset + 4);
        std::uint32_t plainLeft = cipherLeft;
        std::uint32_t plainRight = cipherRight;
        Decrypt(plainLeft, plainRight);
        blow_fish_detail::write_half(plainLeft ^ left, out + offset);
        blow_fish_detail::write_half(plainRight ^ right, out + offset + 4);
        left = cipherLeft;
        right = cipherRight;
    }
}

} // namespace legacy

#pragma GCC diagnostic pop
