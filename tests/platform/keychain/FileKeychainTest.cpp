/*
 * Tests FileKeychain, which stores each item as a file named after the query's account, inside a
 * folder that ends up with mode 0700, with each file at mode 0600. Items round-trip byte for byte,
 * including embedded zero bytes. add refuses an item that already exists and update refuses one
 * that is missing. Accounts that are not plain file names fail with kBadParameter. Folders that
 * are symlinks, that are open to group or others, that are owned by another user, or that are
 * given as an empty path fail with kIoError. A symlink planted as an item is replaced rather than
 * followed, and items that are directories or FIFOs read as kIoError without hanging.
 */
#include "platform/keychain/FileKeychain.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PlantedFifo.h"
#include "support/TemporaryHome.h"

namespace file_keychain_test {

namespace fs = std::filesystem;
using namespace platform::keychain;
using thekogans::util::SecureString;

// The queries differ only in account, which is the part that names the item's file.
Query item(const std::string& account) {
    return Query{"service", "label", "group", account};
}

// lstat reports a symlink's own mode rather than its target's. The mask keeps the permission bits
// plus setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class FileKeychainTest : public testing::Test {
protected:
    testsupport::TemporaryHome home;
    // A folder below the temporary home that the test does not create itself.
    fs::path folder = home.root() / "store/secure_storage";
    FileKeychain keychain{folder};
};

TEST_F(FileKeychainTest, ItemsRoundTripInPrivateFiles) {
    // Makes a 2048-byte value with a zero at every seventh position (0, 7, 14, ...), and other
    // bytes equal to i wrapped to a char. Any handling that stops at a null byte would shorten it.
    SecureString value(2048, '\0');
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<char>(i % 7 == 0 ? 0 : i);
    }
    SecureString read;
    // A failed read leaves the output empty.
    EXPECT_EQ(keychain.copy_matching(item("secret"), read), kItemNotFound);
    EXPECT_TRUE(read.empty());

    ASSERT_EQ(keychain.add(item("secret"), value), kSuccess);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "secret"), 0600u);
    ASSERT_EQ(keychain.copy_matching(item("secret"), read), kSuccess);
    EXPECT_EQ(read, value);

    EXPECT_EQ(keychain.add(item("secret"), SecureString("other")), kDuplicateItem);
    ASSERT_EQ(keychain.update(item("secret"), SecureString("other")), kSuccess);
    EXPECT_EQ(mode_of(folder / "secret"), 0600u);
    ASSERT_EQ(keychain.copy_matching(item("secret"), read), kSuccess);
    EXPECT_EQ(read, "other");
    // Exactly one entry remains, so update replaced the file without leaving a temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    EXPECT_EQ(keychain.update(item("missing"), SecureString("x")), kItemNotFound);
}

TEST_F(FileKeychainTest, AccountsThatAreNotPlainNamesAreRefused) {
    SecureString read;
    // Empty, parent-relative, nested, hidden and dot names. An add of "../x" would otherwise land
    // in store/x, which is checked below.
    for (const char* account : {"", "../x", "a/b", ".hidden", "."}) {
        EXPECT_EQ(keychain.add(item(account), SecureString("v")), kBadParameter) << account;
        EXPECT_EQ(keychain.copy_matching(item(account), read), kBadParameter) << account;
    }
    EXPECT_FALSE(fs::exists(home.root() / "store/x"));
}

TEST_F(FileKeychainTest, UnsafeFoldersAreRefused) {
    fs::create_directories(home.root() / "real");
    ::chmod((home.root() / "real").c_str(), 0700);
    // A link to a folder that is itself private is still refused.
    fs::create_directory_symlink(home.root() / "real", home.root() / "link");
    fs::create_directories(home.root() / "group");
    ::chmod((home.root() / "group").c_str(), 0750);
    fs::create_directories(home.root() / "others");
    ::chmod((home.root() / "others").c_str(), 0701);
    std::vector<fs::path> refused{home.root() / "link", home.root() / "group", home.root() / "others",
                                  fs::path()};
    // Changing a folder's owner needs root, so the foreign-owner case is only added then.
    if (::geteuid() == 0) {
        fs::create_directories(home.root() / "foreign");
        ::chmod((home.root() / "foreign").c_str(), 0700);
        // Gives the folder another uid and gid so its owner differs from the effective user.
        ASSERT_EQ(::chown((home.root() / "foreign").c_str(), 65534, 65534), 0);
        refused.push_back(home.root() / "foreign");
    }
    for (const auto& path : refused) {
        FileKeychain store(path);
        SecureString read;
        EXPECT_EQ(store.add(item("secret"), SecureString("v")), kIoError) << path;
        EXPECT_EQ(store.copy_matching(item("secret"), read), kIoError) << path;
        EXPECT_FALSE(fs::exists(path / "secret")) << path;
    }
    // An empty path must not be taken as relative, since that would write the item into the
    // current directory.
    EXPECT_FALSE(fs::exists(fs::path("secret"))) << "an empty folder is never the working folder";
}

TEST_F(FileKeychainTest, PlantedLinksAreNotFollowed) {
    ASSERT_EQ(keychain.add(item("first"), SecureString("1")), kSuccess);
    auto victim = home.root() / "victim";
    std::ofstream(victim) << "keep";
    // Plants a symlink where the item file would be, pointing at a file outside the folder.
    fs::create_symlink(victim, folder / "secret");

    SecureString read;
    EXPECT_EQ(keychain.copy_matching(item("secret"), read), kIoError);
    // add sees the link as an existing item. update replaces the link itself, so the victim keeps
    // its text and the item becomes a regular file.
    EXPECT_EQ(keychain.add(item("secret"), SecureString("v")), kDuplicateItem);
    EXPECT_EQ(keychain.update(item("secret"), SecureString("v")), kSuccess);
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "secret"));
}

TEST_F(FileKeychainTest, ItemsThatAreNotRegularFilesAreIoErrors) {
    ASSERT_EQ(keychain.add(item("first"), SecureString("1")), kSuccess);
    fs::create_directory(folder / "secret");
    SecureString read;
    EXPECT_EQ(keychain.copy_matching(item("secret"), read), kIoError);
    EXPECT_TRUE(read.empty());

    // Opening a FIFO for reading blocks until a writer appears. returns_in_bound checks that the
    // call comes back within its limit anyway.
    testsupport::PlantedFifo planted(folder / "fifo");
    Status status = kSuccess;
    EXPECT_TRUE(planted.returns_in_bound([&] { status = keychain.copy_matching(item("fifo"), read); }))
        << "the read waits for a writer";
    EXPECT_EQ(status, kIoError);
    EXPECT_TRUE(read.empty());
}

} // namespace file_keychain_test
