#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/utilkit/SecureBuffer.h"

namespace kestr::vorlat::encryption {

// Turns a JSON document into the bytes of an enciphered event file and file bytes back into a
// document. The file is an 11-byte header, then the frame: IV length (2 bytes), ciphertext length
// (4), tag length (2), all big-endian, the IV, the AES-256-GCM ciphertext of the compact JSON text and
// the tag. The key is PBKDF2-HMAC-SHA256 of the storage password (option 25), one iteration, no salt.
class cipher {
public:
    static constexpr std::size_t iv_length = 12;
    using iv_bytes = std::array<std::uint8_t, iv_length>;
    using bytes = std::vector<std::uint8_t>;

    virtual ~cipher() = default;

    // Derives the key from option 25; without a password the cipher stays not ready.
    void init();
    bool is_ready() const { return key != nullptr; }

    // Every failure throws std::runtime_error; not ready: "cipher not initialized".
    bytes encrypt(const nlohmann::json& document) const;
    // The same with a given IV, for checks against known bytes.
    bytes encrypt(const nlohmann::json& document, const iv_bytes& iv) const;
    nlohmann::json decrypt(const std::uint8_t* data, std::size_t length) const;
    nlohmann::json decrypt(std::istream& stream) const;
    // Plain JSON is taken as it is; anything else is deciphered.
    nlohmann::json try_decrypt(const std::uint8_t* data, std::size_t length) const;
    nlohmann::json try_decrypt(std::istream& stream) const;

private:
    std::shared_ptr<const thekogans::util::SecureBuffer> key;
};

} // namespace kestr::vorlat::encryption
