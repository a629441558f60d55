/*
 * Tests the cipher that turns a JSON document into a framed, enciphered byte file and back, using
 * the password held in the option-flag singleton. The password must be set before `init`, and the
 * fixture builds a fresh cipher for each call so it picks up the current password. The tests cover
 * fresh IVs, plain-JSON fallback, a fixed known answer, and the exact error text for each kind of
 * damaged file.
 */
#include "vorlat/encryption/cipher.h"

#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

#include "support/VorlatFixture.h"

namespace cipher_test {

using kestr::vorlat::option_flag;
using kestr::vorlat::vorlat_option_flags;
using kestr::vorlat::encryption::cipher;
using nlohmann::json;

// The explicit length of 8 keeps the embedded zero bytes; constructing from the literal alone
// would stop at the first zero and give an empty string.
const std::string kPassword("\0A\0B\0C\0D", 8);
// A fixed IV, passed to `encrypt`, makes the output reproducible so it can be compared byte for
// byte with kKnownFile.
const cipher::iv_bytes kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// {"a":1} enciphered under kPassword and kIv, computed once with an independent AES-GCM and PBKDF2.
const cipher::bytes kKnownFile = {
    0x53, 0x45, 0x46, 0x48, 0x07, 0x07, 0x00, 0x00, 0x53, 0x56, 0x43, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x07, 0x00,
    0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x44, 0x44, 0x01, 0x4d, 0xa1,
    0x07, 0x4f, 0x1f, 0x55, 0xbe, 0xf0, 0x2e, 0x51, 0xfa, 0x48, 0x04, 0x53, 0x08, 0xef, 0x29, 0xe6, 0x13, 0xc5};
// Offset of a byte the "ciphertext byte" case flips, so the damage falls in the enciphered body
// rather than the frame.
constexpr std::size_t kCiphertextAt = 31;

class Cipher : public testsupport::VorlatFixture {
protected:
    // Writes the password into the shared option flags; it only takes effect for a cipher whose
    // `init` runs afterwards.
    static void set_password(std::string password) {
        vorlat_option_flags::Instance().set_flag_value(option_flag::encryption_password, std::move(password));
    }
    static cipher ready_cipher() {
        cipher made;
        made.init();
        return made;
    }
    // The runtime_error text of decrypting `file`, empty when it deciphers.
    static std::string decrypt_error(const cipher::bytes& file) {
        try {
            ready_cipher().decrypt(file.data(), file.size());
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return {};
    }
};

TEST_F(Cipher, EmptyDocumentFrameAndFreshIvs) {
    set_password("password");
    cipher encipher = ready_cipher();
    ASSERT_TRUE(encipher.is_ready());
    const cipher::bytes first = encipher.encrypt(json::object());
    const cipher::bytes second = encipher.encrypt(json::object());
    // An empty object enciphers to 49 bytes, and bytes 11 to 18 of the frame must hold exactly
    // these values.
    ASSERT_EQ(first.size(), 49u);
    EXPECT_EQ(cipher::bytes(first.begin() + 11, first.begin() + 19),
              (cipher::bytes{0x00, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x10}));
    // No IV is given here, so each `encrypt` call must draw a new one and the two outputs must
    // differ.
    EXPECT_NE(first, second);
    EXPECT_EQ(encipher.decrypt(first.data(), first.size()), json::object());
    std::stringstream stream(std::string(second.begin(), second.end()));
    EXPECT_EQ(encipher.try_decrypt(stream), json::object());
}

// With no password set, the cipher is not ready, yet `try_decrypt` still returns unenciphered JSON
// as is; only `encrypt` refuses.
TEST_F(Cipher, PlainJsonNeedsNoPassword) {
    cipher plain = ready_cipher();
    EXPECT_FALSE(plain.is_ready());
    const std::string text = R"({"evt":{"id":"run"}})";
    EXPECT_EQ(plain.try_decrypt(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
              json::parse(text));
    EXPECT_THROW(plain.encrypt(json::object()), std::runtime_error);

    set_password("");
    EXPECT_FALSE(ready_cipher().is_ready()) << "an empty password";
}

TEST_F(Cipher, KnownAnswerUsesEveryPasswordByte) {
    set_password(kPassword);
    // Enciphering with kIv must reproduce the independent result exactly, and deciphering it must
    // raise nothing.
    EXPECT_EQ(ready_cipher().encrypt(json::parse(R"({"a":1})"), kIv), kKnownFile);
    EXPECT_EQ(decrypt_error(kKnownFile), "");

    // Were the key cut at the first zero byte, this password would derive the same key.
    set_password(std::string("\0Z\0Z", 4));
    // A wrong key produces the same message as a tampered file.
    EXPECT_EQ(decrypt_error(kKnownFile), "cannot decrypt ciphertext.");
}

TEST_F(Cipher, DamagedFilesAreRefused) {
    // Each case applies one kind of damage to a copy of kKnownFile and names the exact
    // runtime_error text that `decrypt` must raise.
    struct Case {
        const char* name;
        std::function<void(cipher::bytes&)> damage;
        const char* error;
    } cases[] = {
        {"ten bytes", [](cipher::bytes& file) { file = cipher::bytes(10, 'x'); },
         "cipher bytes probably not ciphertext"},
        {"header byte", [](cipher::bytes& file) { file[10] = 0x44; }, "invalid cipher bytes format"},
        {"ciphertext byte", [](cipher::bytes& file) { file[kCiphertextAt] ^= 1; }, "cannot decrypt ciphertext."},
        {"tag byte", [](cipher::bytes& file) { file.back() ^= 0x80; }, "cannot decrypt ciphertext."},
        {"length past the end", [](cipher::bytes& file) { file[16] = 0xFF; }, "cannot decrypt ciphertext."},
        {"huge length", [](cipher::bytes& file) { file[13] = 0xFF; }, "cannot decrypt ciphertext."},
        {"one byte too many", [](cipher::bytes& file) { file.push_back(0); }, "cannot decrypt ciphertext."},
        {"frame cut short", [](cipher::bytes& file) { file.resize(15); }, "cannot decrypt ciphertext."},
        {"IV length 0", [](cipher::bytes& file) { file[12] = 0; }, "cannot decrypt ciphertext."},
        {"tag length 0", [](cipher::bytes& file) { file[18] = 0; }, "cannot decrypt ciphertext."},
        {"tag length 17", [](cipher::bytes& file) { file[18] = 17; }, "cannot decrypt ciphertext."},
    };
    // The password must match kKnownFile, so each failure comes from the damage alone and not from
    // a wrong key.
    set_password(kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cipher::bytes file = kKnownFile;
        c.damage(file);
        EXPECT_EQ(decrypt_error(file), c.error);
        try {
            // For damaged frames, `try_decrypt` must raise the same error as `decrypt` instead of
            // falling back to reading the bytes as plain JSON.
            ready_cipher().try_decrypt(file.data(), file.size());
            ADD_FAILURE() << "try_decrypt took it";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // With an empty password, even the intact file is refused with "cipher not initialized",
    // before its bytes are judged.
    set_password("");
    EXPECT_EQ(decrypt_error(kKnownFile), "cipher not initialized");
}

} // namespace cipher_test
