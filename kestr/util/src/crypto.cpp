/*
 * Computes SHA-256 digests of strings and files through OpenSSL's EVP interface, plus a short hash
 * that is not cryptographic. Sha256 wraps one digest context: the constructor initialises it,
 * update feeds it bytes, and finish turns the result into lower-case hex. One ok flag is carried
 * through each step, so a failure at any point ends as an empty string. The file overload feeds
 * fixed-size blocks into one Sha256, so memory use does not grow with the file's size.
 */
#include "kestr/util/src/crypto.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>

#include "kestr/util/src/platform.h"

namespace kestr::util::crypto {

namespace crypto_detail {

constexpr std::size_t kFileBlock = 2048;
constexpr std::uint64_t kHashSeed = 5381;
constexpr std::uint64_t kHashFactor = 33;
constexpr char kHexDigits[] = "0123456789abcdef";

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        // If allocation or initialisation fails, m_ok stays false and each later update skips
        // OpenSSL entirely.
        m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
    }
    void update(const void* data, std::size_t size) {
        m_ok = m_ok && EVP_DigestUpdate(m_context.get(), data, size) == 1;
    }
    // Lower-case hex of the digest; empty if any step failed.
    std::string finish() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1) {
            return {};
        }
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // The high nibble comes first, so byte 0xA7 becomes "a7" and a 32-byte SHA-256 digest
            // gives 64 characters.
            text += kHexDigits[digest[i] >> 4];
            text += kHexDigits[digest[i] & 0x0F];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> m_context;
    bool m_ok = false;
};

} // namespace crypto_detail

std::string sha256(const std::string& data) {
    crypto_detail::Sha256 digest;
    digest.update(data.data(), data.size());
    return digest.finish();
}

std::string sha256(boost::filesystem::path file) {
    std::unique_ptr<std::FILE, crypto_detail::FileCloser> stream(platform::fopen(file, "rb"));
    if (!stream) {
        return {};
    }
    crypto_detail::Sha256 digest;
    std::array<char, crypto_detail::kFileBlock> block;
    std::size_t count;
    while ((count = std::fread(block.data(), 1, block.size(), stream.get())) > 0) {
        digest.update(block.data(), count);
    }
    // A digest of the part read before an error would pass for the file's digest.
    if (std::ferror(stream.get())) {
        return {};
    }
    return digest.finish();
}

std::string to_hash(const std::string& data) {
    std::uint64_t hash = crypto_detail::kHashSeed;
    for (char byte : data) {
        // Each byte is sign-extended through signed char, so byte 0xE9 XORs in 0xFFFFFFFFFFFFFFE9
        // rather than 0xE9.
        auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(byte)));
        hash = (hash * crypto_detail::kHashFactor) ^ widened;
    }
    if (hash == ~std::uint64_t{0}) {
        hash = 0;
    }
    std::string text;
    // Digits are prepended starting from the low nibble, with no padding. Empty input leaves the
    // seed 5381 and gives "1505". For "a", 5381*33 = 177573, and XOR 97 gives 0x2B5C4, so the text
    // is "2b5c4".
    do {
        text.insert(text.begin(), crypto_detail::kHexDigits[hash & 0x0F]);
        hash >>= 4;
    } while (hash != 0);
    return text;
}

} // namespace kestr::util::crypto
