/*
 * Checks the crypto helpers against fixed expectations: sha256 of text against known hex digests,
 * sha256 of a file against sha256 of the same bytes in memory, an empty result for paths that
 * cannot be read, and fixed to_hash outputs. It also checks the uuid helpers: random strings have
 * the version 4 layout and differ between calls, text survives a parse and print, and bad text
 * parses to the nil uuid.
 */
#include "kestr/util/src/crypto.h"

#include <boost/uuid/uuid_io.hpp>
#include <fstream>
#include <gtest/gtest.h>

#include "kestr/util/src/uuid.h"
#include "support/Pattern.h"
#include "support/TemporaryHome.h"

namespace crypto_test {

namespace crypto = kestr::util::crypto;

TEST(Crypto, Sha256OfTextMatchesKnownDigests) {
    EXPECT_EQ(crypto::sha256(std::string()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::sha256(std::string("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, Sha256OfFileCoversBlockBoundaries) {
    testsupport::TemporaryHome home;
    // The sizes are zero, exactly 2048, one byte past 2048 and well past it, so a file ending on,
    // just after and beyond that boundary must all hash the same as the bytes held in memory.
    for (std::size_t size : {std::size_t{0}, std::size_t{2048}, std::size_t{2049}, std::size_t{5000}}) {
        std::string content;
        for (std::size_t i = 0; i < size; ++i) {
            // Byte i is (i * 7 + 3) cut to a char, e.g. i = 1 gives 10, so the content is not one
            // repeated value.
            content += static_cast<char>(i * 7 + 3);
        }
        auto file = home.root() / std::string("f").append(std::to_string(size));
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(crypto::sha256(boost::filesystem::path(file.string())), crypto::sha256(content)) << size;
    }
}

TEST(Crypto, Sha256OfUnreadableFileIsEmpty) {
    testsupport::TemporaryHome home;
    EXPECT_EQ(crypto::sha256(boost::filesystem::path((home.root() / "missing").string())), "");
    EXPECT_EQ(crypto::sha256(boost::filesystem::path(home.root().string())), "") << "a folder fails to read";
}

TEST(Crypto, ToHashTable) {
    struct Case {
        std::string data;
        const char* hash;
    } cases[] = {{"", "1505"}, {"abc", "b873285"}, {"\xff", "fffffffffffd4a5a"}};
    for (const auto& c : cases) {
        EXPECT_EQ(crypto::to_hash(c.data), c.hash) << c.data;
    }
}

TEST(Uuid, RandomVersion4AndTextRoundTrip) {
    namespace uuid = kestr::util::uuid;
    std::string text = uuid::generate_random_uuid_string();
    EXPECT_TRUE(
        testsupport::full_match(text, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
        << text;
    EXPECT_NE(uuid::generate_random_uuid_string(), text);
    EXPECT_EQ(uuid::uuid_to_string(uuid::string_to_uuid(text)), text);
    for (const char* bad : {"", "not a uuid", "0123456789abcdef0123456789abcdeg"}) {
        EXPECT_TRUE(uuid::string_to_uuid(bad).is_nil()) << bad;
    }
    EXPECT_EQ(uuid::uuid_to_string(boost::uuids::uuid{}), "00000000-0000-0000-0000-000000000000");
}

} // namespace crypto_test
