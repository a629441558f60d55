/*
 * Builds and reads enciphered event files. encrypt dumps the document to compact JSON and seals it
 * with AES-256-GCM under the key set by init, writing header, lengths, IV, ciphertext and tag into
 * one byte vector. decrypt checks the header, splits the frame with read_frame and opens it with
 * deciphered before parsing the JSON. init must have set a key first, or encrypt and decrypt
 * throw. try_decrypt takes bytes that parse as plain JSON without deciphering, and the stream
 * overloads read from the stream's current position to its end.
 */
#include "vorlat/encryption/cipher.h"

#include <algorithm>
#include <climits>
#include <istream>
#include <iterator>
#include <openssl/evp.h>
#include <stdexcept>
#include <string>

#include "platform/utilkit/RandomSource.h"
#include "vorlat/vorlat_option_flags.h"

namespace kestr::vorlat::encryption {

using nlohmann::json;
using thekogans::util::SecureBuffer;

namespace cipher_detail {

// Every file starts with exactly these bytes; decrypt rejects input whose first kHeaderLength
// bytes differ.
constexpr std::uint8_t kFileHeader[] = {'S', 'E', 'F', 'H', 0x07, 0x07, 0x00, 0x00, 'S', 'V', 'C'};
constexpr std::size_t kHeaderLength = sizeof kFileHeader;
constexpr std::size_t kLengthsLength = 2 + 4 + 2;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kTagLength = 16;
// One PBKDF2 round; changing this or the digest changes the derived key, so files written before
// could no longer be deciphered.
constexpr int kIterations = 1;

constexpr const char* kNotInitialized = "cipher not initialized";
constexpr const char* kNotCiphertext = "cipher bytes probably not ciphertext";
constexpr const char* kBadFormat = "invalid cipher bytes format";
constexpr const char* kCannotDecrypt = "cannot decrypt ciphertext.";
constexpr const char* kCannotEncrypt = "cannot encrypt plaintext.";

// Lets Context free the OpenSSL context on every exit path, including the throws after a failed
// step.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Writes the low `size` bytes of value, most significant first, and drops higher bytes; e.g.
// 0x0102 with size 2 gives 0x01, 0x02.
void put_big_endian(cipher::bytes& out, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reverses put_big_endian; e.g. the bytes 0x00, 0x0c give 12.
std::uint64_t get_big_endian(const std::uint8_t* data, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | data[i];
    }
    return value;
}

// The frame's parts; lengths come from the frame itself and must fill it exactly.
struct frame {
    const std::uint8_t* iv;
    std::size_t iv_length;
    const std::uint8_t* ciphertext;
    std::size_t ciphertext_length;
    const std::uint8_t* tag;
    std::size_t tag_length;
};

// `length` counts only the bytes after the file header.
frame read_frame(const std::uint8_t* data, std::size_t length) {
    if (length < kLengthsLength) {
        throw std::runtime_error(kCannotDecrypt);
    }
    frame parts{};
    parts.iv_length = get_big_endian(data, 2);
    parts.ciphertext_length = get_big_endian(data + 2, 4);
    parts.tag_length = get_big_endian(data + 6, 2);
    // Summed in 64 bits from fields of at most 2, 4 and 2 bytes, so the sum cannot wrap; e.g. 8 +
    // 12 + 5 + 16 = 41 must equal length exactly.
    const std::uint64_t declared = std::uint64_t{kLengthsLength} + parts.iv_length + parts.ciphertext_length + parts.tag_length;
    // A zero IV or tag length, a tag over 16 bytes, missing or trailing bytes, and lengths too
    // large for OpenSSL's int arguments all fail as undecryptable.
    if (parts.iv_length == 0 || parts.tag_length == 0 || parts.tag_length > kTagLength || declared != length ||
        parts.ciphertext_length > static_cast<std::size_t>(INT_MAX) || parts.iv_length > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error(kCannotDecrypt);
    }
    // The pointers alias `data`, so that buffer must outlive the returned frame.
    parts.iv = data + kLengthsLength;
    parts.ciphertext = parts.iv + parts.iv_length;
    parts.tag = parts.ciphertext + parts.ciphertext_length;
    return parts;
}

// Follows the GCM order: cipher, then IV length, then key and IV, then the data, then the expected
// tag, which EVP_DecryptFinal_ex checks.
std::string deciphered(const SecureBuffer& key, const frame& parts) {
    Context context(EVP_CIPHER_CTX_new());
    // GCM output is as long as its input, so ciphertext_length bytes suffice; an empty ciphertext
    // gives an empty text that json::parse later rejects.
    std::string plaintext(parts.ciphertext_length, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    const bool ok =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(parts.iv_length), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.GetReadPtr(), parts.iv) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &written, parts.ciphertext, static_cast<int>(parts.ciphertext_length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(parts.tag_length),
                            const_cast<std::uint8_t*>(parts.tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + written, &last) == 1;
    // A wrong key, altered bytes and a tag mismatch all end here with the same message.
    if (!ok) {
        throw std::runtime_error(kCannotDecrypt);
    }
    plaintext.resize(static_cast<std::size_t>(written + last));
    return plaintext;
}

// A stream whose position cannot be told, or that is already at its end, gives no bytes.
cipher::bytes read_all(std::istream& stream) {
    const auto start = stream.tellg();
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg(start);
    cipher::bytes data;
    if (start >= 0 && end > start) {
        data.resize(static_cast<std::size_t>(end - start));
        stream.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Shrinks to what was actually read if the stream delivers less than it measured.
        data.resize(static_cast<std::size_t>(stream.gcount()));
    }
    return data;
}

} // namespace cipher_detail

// The cipher is left as it was when option 25 is missing or empty or derivation fails, so a later
// init with a password can still set the key.
void cipher::init() {
    std::string password;
    if (!vorlat_option_flags::Instance().get_flag_value(option_flag::encryption_password, password) ||
        password.empty()) {
        return;
    }
    auto derived = std::make_shared<SecureBuffer>(cipher_detail::kKeyLength);
    // The salt length passed is 0, so only this byte's address is used, never its value.
    static const unsigned char kNoSalt = 0;
    // Every byte of the password counts, zero bytes included.
    const bool ok =
        password.size() <= static_cast<std::size_t>(INT_MAX) &&
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), &kNoSalt, 0,
                          cipher_detail::kIterations, EVP_sha256(),
                          static_cast<int>(cipher_detail::kKeyLength), derived->GetWritePtr()) == 1;
    // The password copy is wiped whether or not derivation worked.
    thekogans::util::WipeString(password);
    if (ok) {
        // Makes all 32 bytes readable before publishing; key is replaced only on success.
        derived->AdvanceWriteOffset(cipher_detail::kKeyLength);
        key = std::move(derived);
    }
}

cipher::bytes cipher::encrypt(const json& document) const {
    if (!is_ready()) {
        throw std::runtime_error(cipher_detail::kNotInitialized);
    }
    iv_bytes iv;
    // A fresh random IV for each file; a short read from the random source fails instead of using
    // a partly filled IV.
    if (thekogans::util::RandomSource::GetBytes(iv.data(), iv.size()) != iv.size()) {
        throw std::runtime_error(cipher_detail::kCannotEncrypt);
    }
    return encrypt(document, iv);
}

cipher::bytes cipher::encrypt(const json& document, const iv_bytes& iv) const {
    if (!is_ready()) {
        throw std::runtime_error(cipher_detail::kNotInitialized);
    }
    // Compact dump; invalid UTF-8 in strings is replaced instead of throwing.
    const std::string plaintext = document.dump(-1, ' ', false, json::error_handler_t::replace);
    // The 4-byte length field and OpenSSL's int length both bound the text at INT_MAX bytes.
    if (plaintext.empty() || plaintext.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::runtime_error(cipher_detail::kCannotEncrypt);
    }
    bytes file(std::begin(cipher_detail::kFileHeader), std::end(cipher_detail::kFileHeader));
    file.reserve(cipher_detail::kHeaderLength + cipher_detail::kLengthsLength + iv.size() + plaintext.size() +
                 cipher_detail::kTagLength);
    // E.g. a 12-byte IV, a 5-byte text and the 16-byte tag give 00 0c, 00 00 00 05, 00 10.
    cipher_detail::put_big_endian(file, iv.size(), 2);
    cipher_detail::put_big_endian(file, plaintext.size(), 4);
    cipher_detail::put_big_endian(file, cipher_detail::kTagLength, 2);
    file.insert(file.end(), iv.begin(), iv.end());
    const std::size_t ciphertext_at = file.size();
    // Leaves room for the ciphertext, which is as long as the text, followed directly by the tag;
    // both are written in place below.
    file.resize(ciphertext_at + plaintext.size() + cipher_detail::kTagLength);

    cipher_detail::Context context(EVP_CIPHER_CTX_new());
    int written = 0;
    int last = 0;
    // The output length check keeps the declared ciphertext length true, and the tag is taken only
    // after EVP_EncryptFinal_ex.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) ==
            1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key->GetReadPtr(), iv.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), file.data() + ciphertext_at, &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), file.data() + ciphertext_at + written, &last) == 1 &&
        static_cast<std::size_t>(written + last) == plaintext.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(cipher_detail::kTagLength),
                            file.data() + ciphertext_at + plaintext.size()) == 1;
    if (!ok) {
        throw std::runtime_error(cipher_detail::kCannotEncrypt);
    }
    return file;
}

json cipher::decrypt(const std::uint8_t* data, std::size_t length) const {
    if (!is_ready()) {
        throw std::runtime_error(cipher_detail::kNotInitialized);
    }
    // Too short for a header means not ciphertext, a different header means a bad format, and the
    // rest goes to read_frame.
    if (length < cipher_detail::kHeaderLength) {
        throw std::runtime_error(cipher_detail::kNotCiphertext);
    }
    // std::equal reads kHeaderLength bytes, which the length check above guarantees exist.
    if (!std::equal(std::begin(cipher_detail::kFileHeader), std::end(cipher_detail::kFileHeader), data)) {
        throw std::runtime_error(cipher_detail::kBadFormat);
    }
    std::string plaintext =
        cipher_detail::deciphered(*key, cipher_detail::read_frame(data + cipher_detail::kHeaderLength,
                                                                  length - cipher_detail::kHeaderLength));
    // A deciphered text that is not JSON throws nlohmann's parse error, not std::runtime_error.
    return json::parse(plaintext);
}

json cipher::decrypt(std::istream& stream) const {
    const bytes data = cipher_detail::read_all(stream);
    return decrypt(data.data(), data.size());
}

json cipher::try_decrypt(const std::uint8_t* data, std::size_t length) const {
    // Parsing without exceptions yields a discarded value on failure, and plain JSON is returned
    // even while the cipher is not ready.
    json plain = json::parse(data, data + length, nullptr, false);
    if (!plain.is_discarded()) {
        return plain;
    }
    return decrypt(data, length);
}

json cipher::try_decrypt(std::istream& stream) const {
    const bytes data = cipher_detail::read_all(stream);
    return try_decrypt(data.data(), data.size());
}

} // namespace kestr::vorlat::encryption
