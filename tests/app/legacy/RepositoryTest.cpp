/*
 * Checks the legacy firmware packaging and the file repository: the block cipher against published
 * vectors, the byte layout of a packed content and its refusal of damaged input, then loading,
 * metadata checks, file-name parsing and decipherment through FSRepository. pack and unpack run
 * CPackagingUtils with one fixed key and vector, so every package one test builds is readable by
 * the others. The repository tests share a fixture that points TMPDIR at a per-process folder
 * before each test and restores it after, so temporary files made by the repository land where the
 * tests can inspect them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/legacy/BlowFish.h"
#include "app/legacy/FSRepository.h"
#include "app/legacy/PackagingUtils.h"

namespace repository_test {

using namespace legacy;

// A test key of the format's form: a word, a hyphen and a GUID.
const std::string kKey = "Fixture-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// The chaining vector of every package here; the layout tests start from left half 0xFEDCBA98 and
// right half 0x76543210, its low and high 32 bits.
constexpr std::uint64_t kIv = 0x76543210FEDCBA98ull;

std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Takes two hex digits per step, so a trailing odd digit is dropped ("ABC" gives one byte),
    // and a non-hex pair makes std::stoul throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Big-endian read of four bytes, the order the cipher vectors use for each half of a block; le
// below is the reverse, used for the length field and the check block.
std::uint32_t be(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
std::uint32_t le(const std::uint8_t* b) {
    return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
}

// Packs with the fixed key and vector; the returned buffer holds exactly length bytes, which are
// copied into the vector.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& plain) {
    const CPackagingUtils packaging(kKey, kIv);
    unsigned length = 0;
    const auto packed = packaging.EncryptContent(plain.data(), static_cast<unsigned>(plain.size()), &length);
    return {packed.get(), packed.get() + length};
}

// Null, or the unpacked bytes.
std::optional<std::vector<std::uint8_t>> unpack(const std::vector<std::uint8_t>& data) {
    const CPackagingUtils packaging(kKey, kIv);
    unsigned length = 0;
    // A null result marks tagged content that fails to unpack; untagged data comes back as it was,
    // as UntaggedContentComesBackUnchanged shows.
    const auto plain = packaging.DecryptContent(data.data(), static_cast<unsigned>(data.size()), &length);
    if (!plain) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(plain.get(), plain.get() + length);
}

// Writes value little-endian at offset at, the order of the length field; the caller keeps at + 4
// within data.
void set_u32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Published vectors of the cipher: single blocks, and the CBC run over the classic 29-byte text.
TEST(BlowFish, MatchesPublishedVectors) {
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } rows[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    // Each row enciphers one 8-byte block as two big-endian halves, must give the listed cipher,
    // then deciphers back to the plain block.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const auto key = bytes_of(row.key);
        const auto plain = bytes_of(row.plain);
        const auto cipher = bytes_of(row.cipher);
        const BlowFish fish(key.data(), key.size());
        std::uint32_t left = be(plain.data());
        std::uint32_t right = be(plain.data() + 4);
        fish.Encrypt(left, right);
        EXPECT_EQ(left, be(cipher.data()));
        EXPECT_EQ(right, be(cipher.data() + 4));
        fish.Decrypt(left, right);
        EXPECT_EQ(left, be(plain.data()));
        EXPECT_EQ(right, be(plain.data() + 4));
    }

    // The 28 copied text bytes are zero-padded to 32 so the run covers four whole 8-byte blocks,
    // chained from left 0xFEDCBA98 and right 0x76543210.
    const auto key = bytes_of("0123456789ABCDEFF0E1D2C3B4A59687");
    std::vector<std::uint8_t> text(32, 0);
    std::memcpy(text.data(), "7654321 Now is the time for ", 28);
    const auto expected = bytes_of("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    const BlowFish fish(key.data(), key.size());
    std::vector<std::uint8_t> out(32);
    std::uint32_t left = 0xFEDCBA98;
    std::uint32_t right = 0x76543210;
    fish.EncryptCBC(text.data(), out.data(), out.size(), left, right);
    EXPECT_EQ(out, expected);
    // Decryption must start from the same vector as encryption, so both halves, passed by
    // reference, are set again first.
    left = 0xFEDCBA98;
    right = 0x76543210;
    std::vector<std::uint8_t> back(32);
    fish.DecryptCBC(out.data(), back.data(), back.size(), left, right);
    EXPECT_EQ(back, text);
}

TEST(BlowFish, RefusesBadKeysAndPartialBlocks) {
    const std::vector<std::uint8_t> key(57, 1);
    // A key of 0 or 57 bytes is refused while 56 bytes is taken.
    EXPECT_THROW(BlowFish(key.data(), 0), std::invalid_argument);
    EXPECT_THROW(BlowFish(key.data(), 57), std::invalid_argument);
    const BlowFish fish(key.data(), 56);
    std::uint8_t buffer[12] = {};
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // A 12-byte CBC run is refused because it is not a whole number of 8-byte blocks.
    EXPECT_THROW(fish.EncryptCBC(buffer, buffer, 12, left, right), std::invalid_argument);
}

// The layout byte for byte: tag, L, big-endian cipher halves chained from the vector, and the
// check block as little-endian halves.
TEST(PackagedContent, HasTheFormatsLayout) {
    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto packed = pack(plain);
    // 92 bytes = 64 tag bytes + 4 length bytes + 9 plain bytes rounded up to 16 cipher bytes + an
    // 8-byte check block.
    ASSERT_EQ(packed.size(), 92u);
    EXPECT_EQ(std::memcmp(packed.data(), CPackagingUtils::kTag, 64), 0);
    // The tag ends in a zero byte, which the untagged test uses to build a near-miss tag.
    EXPECT_EQ(packed[63], 0);
    EXPECT_EQ(le(packed.data() + 64), 9u);

    // The first cipher block is the encipherment of the vector XOR the first eight plain bytes
    // read big-endian (0x01020304, 0x05060708), under a cipher keyed with the same text as the
    // packaging.
    const BlowFish fish(kKey.data(), kKey.size());
    std::uint32_t left = 0xFEDCBA98 ^ 0x01020304;
    std::uint32_t right = 0x76543210 ^ 0x05060708;
    fish.Encrypt(left, right);
    EXPECT_EQ(be(packed.data() + 68), left);
    EXPECT_EQ(be(packed.data() + 72), right);
    // The check block is the last cipher block (bytes 76 to 83) enciphered once more, stored at 84
    // as little-endian halves.
    std::uint32_t lastLeft = be(packed.data() + 76);
    std::uint32_t lastRight = be(packed.data() + 80);
    fish.Encrypt(lastLeft, lastRight);
    EXPECT_EQ(le(packed.data() + 84), lastLeft);
    EXPECT_EQ(le(packed.data() + 88), lastRight);

    EXPECT_EQ(unpack(packed), plain);
}

TEST(PackagedContent, EmptyContentChecksTheEncipheredVector) {
    const auto packed = pack({});
    // 76 bytes is the bare overhead: tag, length 0 and check block, with no cipher blocks.
    ASSERT_EQ(packed.size(), 76u);
    const BlowFish fish(kKey.data(), kKey.size());
    // With no cipher block, the check block is the encipherment of the vector itself.
    std::uint32_t left = 0xFEDCBA98;
    std::uint32_t right = 0x76543210;
    fish.Encrypt(left, right);
    EXPECT_EQ(le(packed.data() + 68), left);
    EXPECT_EQ(le(packed.data() + 72), right);
    const auto plain = unpack(packed);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->empty());
}

TEST(PackagedContent, DamagedPackagesGiveNothing) {
    const std::vector<std::uint8_t> plain(20, 0x5A);
    const auto good = pack(plain);
    // 20 plain bytes round up to 24 cipher bytes, so cipher blocks start at 68, 76 and 84 and the
    // check block at 92.
    ASSERT_EQ(good.size(), 24u + 76u);
    ASSERT_EQ(unpack(good), plain);

    // Each row derives a damaged copy of good that must unpack to null rather than to wrong
    // content. The length 0xFFFFFFF9 lies past the 24 cipher bytes and rounds up to 2^32
    // (0xFFFFFFF9 + 7), which is 0 in 32-bit arithmetic, yet must still be refused.
    const struct {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
    } rows[] = {
        // The check block covers the last cipher block only.
        {"changed byte of the last cipher block", [&] { auto d = good; d[68 + 20] ^= 0x01; return d; }},
        {"changed check block", [&] { auto d = good; d.back() ^= 0x80; return d; }},
        {"one byte short", [&] { auto d = good; d.pop_back(); return d; }},
        {"one byte long", [&] { auto d = good; d.push_back(0); return d; }},
        {"length past the rounding", [&] { auto d = good; set_u32(d, 64, 0xFFFFFFF9); return d; }},
        {"largest length in a short file", [&] {
             // Keeps only tag and length, 68 bytes, then claims 0xFFFFFFF8, the largest multiple
             // of 8 below 2^32, far more than the file holds.
             std::vector<std::uint8_t> d(good.begin(), good.begin() + 68);
             set_u32(d, 64, 0xFFFFFFF8);
             return d;
         }},
        {"tag alone", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 64); }},
        {"under the overhead", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 75); }},
    };
    // SCOPED_TRACE names the row in any failure message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(unpack(row.make()));
    }
}

TEST(PackagedContent, UntaggedContentComesBackUnchanged) {
    const std::vector<std::string> texts = {"", "short", std::string(100, 'x'),
                                            std::string(CPackagingUtils::kTag, 63) + "!" + std::string(20, 'y')};
    // The last text copies the tag's first 63 bytes and puts '!' where the tag's zero byte
    // belongs, so only a full 64-byte match counts as tagged; the empty and short texts are
    // shorter than the tag.
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        const std::vector<std::uint8_t> data(text.begin(), text.end());
        EXPECT_EQ(unpack(data), data);
    }
}

class RepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id so concurrent test processes use separate folders; TMPDIR points
        // here so the repository's temporary files are created inside it.
        m_folder = std::filesystem::temp_directory_path() / ("repo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        // The previous TMPDIR, or its absence, is kept so TearDown can put the environment back
        // exactly.
        if (const char* previous = std::getenv("TMPDIR")) {
            m_previousTmp = previous;
        }
        ::setenv("TMPDIR", m_folder.c_str(), 1);
    }
    void TearDown() override {
        if (m_previousTmp) {
            ::setenv("TMPDIR", m_previousTmp->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // Removes everything the test or the repository wrote, deciphered files included.
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static SFirmware record(const std::filesystem::path& path) {
        SFirmware firmware;
        // snprintf truncates a path longer than the file field rather than overrunning it.
        std::snprintf(firmware.file, sizeof firmware.file, "%s", path.c_str());
        return firmware;
    }

    std::filesystem::path m_folder;
    std::optional<std::string> m_previousTmp;
    FSRepository repository{""};
};

TEST_F(RepositoryTest, LoadsNamedFilesWhole) {
    const std::vector<std::uint8_t> bytes = {0x3A, 0x00, 0xFF, 0x10};
    auto image = record(write("image.hex", bytes));
    EXPECT_EQ(repository.GetFirmware(&image), ML_SUCCESS);
    ASSERT_EQ(image.size, bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.get(), image.data.get() + image.size), bytes);

    // An empty file still succeeds, reporting size 0 and leaving data null.
    auto empty = record(write("empty.hex", {}));
    EXPECT_EQ(repository.GetFirmware(&empty), ML_SUCCESS);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.data, nullptr);

    // A missing file is a resource error and leaves data null; ReadFirmwareData refuses a null
    // record.
    auto missing = record(m_folder / "absent.hex");
    EXPECT_EQ(repository.GetFirmware(&missing), ML_RESOURCE_ERROR);
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_FALSE(repository.ReadFirmwareData(nullptr));
}

// A file that yields fewer bytes than its size claims is not the image it names: a sysfs attribute
// claims a page and holds a few bytes.
TEST_F(RepositoryTest, ShortReadIsAResourceError) {
    const std::filesystem::path attribute = "/sys/devices/system/cpu/online";
    // Skipped where the attribute is absent, such as on systems without sysfs.
    if (!std::filesystem::exists(attribute)) {
        GTEST_SKIP() << "no sysfs attribute to read";
    }
    auto image = record(attribute);
    EXPECT_EQ(repository.GetFirmware(&image), ML_RESOURCE_ERROR);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(image.size, 0u);
}

TEST_F(RepositoryTest, OffersNoUpgrade) {
    SFirmware out;
    FirmwareVersion current("RQR_12_01_00034");
    // Neither the normal nor the reset-to-oldest mode finds an upgrade, and the output version is
    // named UNK.
    EXPECT_EQ(repository.IsFirmwareUpgradeAvailable(current, &out, UPGRADE_NORMAL), 0);
    EXPECT_EQ(repository.IsFirmwareUpgradeAvailable(current, &out, UPGRADE_RESET_TO_OLDEST), 0);
    EXPECT_STREQ(out.version.name, "UNK");
    std::vector<SFirmware> packages;
    repository.GetAllPackages(current, packages);
    EXPECT_TRUE(packages.empty());
}

TEST_F(RepositoryTest, MetadataCheckTable) {
    const struct {
        const char* name;
        std::uint16_t imageVariant, currentVariant;
        VersionTriple minEngine, minFirmware, maxFirmware;
        std::uint32_t upgradeType;
        bool allowed;
    } rows[] = {
        {"no bounds", 0, 0, {}, {}, {}, 1, true},
        {"variants differ", 1, 2, {}, {}, {}, 1, false},
        {"one variant unknown", 1, 0, {}, {}, {}, 1, true},
        {"variants agree", 3, 3, {}, {}, {}, 1, true},
        {"engine too old", 0, 0, {0, 0, 1}, {}, {}, 1, false},
        {"firmware at the minimum", 0, 0, {}, {0x12, 1, 0x34}, {}, 1, true},
        {"firmware below the minimum", 0, 0, {}, {0x12, 1, 0x35}, {}, 1, false},
        {"firmware above the minimum", 0, 0, {}, {0x11, 0xFF, 0xFFFF}, {}, 1, true},
        {"oldest without a maximum", 0, 0, {}, {}, {}, 2, false},
        {"oldest at the maximum", 0, 0, {}, {}, {0x12, 1, 0x34}, 2, true},
        {"oldest above the maximum", 0, 0, {}, {}, {0x12, 1, 0x33}, 2, false},
        {"maximum ignored unless oldest", 0, 0, {}, {}, {0x10, 0, 0}, 0, true},
    };
    // g_UpgradeType is a static shared by all repositories, so it is saved and restored around the
    // rows. The current version gives major 0x12, minor 1, build 0x34, and bounds compare major
    // first, so {0x11, 0xFF, 0xFFFF} is below it; a variant of 0 on either side passes; type 2
    // also needs a maximum at or above the current version.
    const std::uint32_t saved = FirmwareRepository::g_UpgradeType;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SFirmware image;
        image.version.variant = row.imageVariant;
        image.minEngineVersion = row.minEngine;
        image.minFirmwareVersion = row.minFirmware;
        image.maxFirmwareVersion = row.maxFirmware;
        FirmwareVersion current("RQR_12_01_00034");
        current.variant = row.currentVariant;
        FirmwareRepository::g_UpgradeType = row.upgradeType;
        // The third argument may be null here; only the verdict is checked.
        EXPECT_EQ(repository.RunMetadataCheck(image, current, nullptr), row.allowed);
    }
    FirmwareRepository::g_UpgradeType = saved;
}

TEST_F(RepositoryTest, ParsesFileNamesOfFourPieces) {
    SFirmware out;
    // Four underscore-separated pieces: the name RQR comes from the first, and the second to
    // fourth are read as hex into major, minor and build, so 24 gives 0x24.
    char name[] = "RQR12_24_01_0034";
    EXPECT_EQ(repository.ParseIniFileName(name, out), 1);
    EXPECT_STREQ(out.version.name, "RQR");
    EXPECT_EQ(out.version.major, 0x24);
    EXPECT_EQ(out.version.minor, 0x01);
    EXPECT_EQ(out.version.build, 0x34);
    SFirmware untouched;
    char shortName[] = "RQR_24_01";
    // Three pieces are refused and the output keeps its default fields.
    EXPECT_EQ(repository.ParseIniFileName(shortName, untouched), 0);
    EXPECT_EQ(untouched.version.major, 0);
}

// The unpacked content lands in a private file of its own, never a fixed shared name.
TEST_F(RepositoryTest, DeciphersIntoAFreshPrivateFile) {
    const CPackagingUtils packaging(kKey, kIv);
    const std::vector<std::uint8_t> plain = {'[', 'i', 'n', 'i', ']', '\n'};
    const auto packed = write("package.bin", pack(plain));
    // A link planted at the old fixed name is not followed.
    const auto planted = m_folder / "DFUTempFile.ini";
    // The link targets a file that does not exist; writing through it would create victim, which
    // is checked afterwards.
    std::filesystem::create_symlink(m_folder / "victim", planted);

    char first[FSRepository::kPathSize] = {};
    char second[FSRepository::kPathSize] = {};
    // Two decipherments of one package must get distinct names in the fixture folder, each holding
    // the plain bytes with mode 0600 only.
    ASSERT_TRUE(repository.DecipherFile(packaging, packed.c_str(), first));
    ASSERT_TRUE(repository.DecipherFile(packaging, packed.c_str(), second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::filesystem::path(first).parent_path(), m_folder);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "victim"));
    for (const char* path : {first, second}) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> read((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(read, plain);
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    char out[FSRepository::kPathSize] = {};
    auto damaged = pack(plain);
    // Byte 70 lies in the only cipher block (68 to 75) of a 6-byte plain, so the check block no
    // longer matches.
    damaged[70] ^= 1;
    EXPECT_FALSE(repository.DecipherFile(packaging, write("damaged.bin", damaged).c_str(), out));
    // An empty file, a missing file and an empty path are all refused.
    EXPECT_FALSE(repository.DecipherFile(packaging, write("empty.bin", {}).c_str(), out));
    EXPECT_FALSE(repository.DecipherFile(packaging, (m_folder / "absent").c_str(), out));
    EXPECT_FALSE(repository.DecipherFile(packaging, "", out));
}

TEST_F(RepositoryTest, TemporaryFilesFallBackWhenTmpdirIsNotAbsolute) {
    char out[FSRepository::kPathSize] = {};
    ::setenv("TMPDIR", "relative/folder", 1);
    // A relative TMPDIR is not used: the file is made in /tmp and removed by hand, since it is
    // outside the fixture folder.
    ASSERT_EQ(repository.GetTemporaryFile(out), 1);
    EXPECT_EQ(std::filesystem::path(out).parent_path(), "/tmp");
    std::filesystem::remove(out);
}

} // namespace repository_test
