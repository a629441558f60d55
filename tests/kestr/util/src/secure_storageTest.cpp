/*
 * Tests secure_storage against an in-memory keychain installed per test, and against files in a
 * private folder where no keychain is installed. Keys may hold only lower-case letters and
 * underscores, and a refused key throws before any keychain call. A value loads when the object is
 * built, set_value writes only on change and turns a clash into an update, and failures log the
 * status without the value.
 */
#include "kestr/util/src/secure_storage.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/keychain/MemoryKeychain.h"
#include "platform/logger/LogCapture.h"
#include "support/TemporaryHome.h"

namespace secure_storage_test {

using kestr::util::secure_storage;
using kestr::util::secure_string;
using platform::keychain::MemoryKeychain;
using thekogans::util::ScopedLogCapture;
using namespace std::string_literals;

TEST(SecureStorageKey, OnlyLowerCaseLettersAndUnderscores) {
    auto keychain = std::make_shared<MemoryKeychain>();
    platform::keychain::install_keychain(keychain);
    // Long keys once overflowed the stack of the key check.
    const std::string longKey(60000, 'k');
    // The 60000-character key shows length alone does not refuse a key, while one upper-case
    // letter at its end is still caught.
    for (const std::string& accepted : {"abc"s, "a_b"s, "_"s, longKey}) {
        EXPECT_NO_THROW(secure_storage{accepted}) << accepted.substr(0, 8);
    }
    // Read after the accepted keys, so any rise would come from the refused ones.
    int calls = keychain->copy_calls();
    for (const std::string& refused :
         {""s, "Abc"s, "abc1"s, "a-b"s, "../x"s, "a.b"s, "a b"s, longKey + "K"}) {
        try {
            secure_storage storage(refused);
            ADD_FAILURE() << refused.substr(0, 8) << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "the specified key contains invalid characters!");
        }
    }
    EXPECT_EQ(keychain->copy_calls(), calls) << "a refused key reaches no store";
    platform::keychain::install_keychain(nullptr);
}

class SecureStorage : public testing::Test {
protected:
    void SetUp() override { platform::keychain::install_keychain(keychain); }
    void TearDown() override { platform::keychain::install_keychain(nullptr); }
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

TEST_F(SecureStorage, MissingItemLoadsEmptyAndSaysSo) {
    ScopedLogCapture capture;
    secure_storage storage("key");
    EXPECT_TRUE(storage.value().empty());
    EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"There is no secure storage data.\n"});
    auto query = keychain->last_query();
    EXPECT_EQ(query.account, "key");
    EXPECT_EQ(query.service, "Quillmere Software");
    EXPECT_EQ(query.label, "com.kestr.Quillmere.cp-dev-mgr");
}

TEST_F(SecureStorage, SavesOnlyChangedValuesAndUpdatesExistingItems) {
    secure_storage storage("key");
    // Empty over the empty loaded value, and "one" set twice, are no change, so only one add
    // reaches the keychain.
    storage.set_value(secure_string());
    EXPECT_EQ(keychain->add_calls(), 0) << "empty over empty is no change";
    storage.set_value(secure_string("one"));
    storage.set_value(secure_string("one"));
    EXPECT_EQ(keychain->add_calls(), 1);

    ScopedLogCapture capture;
    secure_storage other("key");
    EXPECT_EQ(other.value(), "one");
    // The add for "two" finds the item already stored, so it becomes an update: a second add and
    // one update.
    other.set_value(secure_string("two"));
    EXPECT_EQ(keychain->add_calls(), 2);
    EXPECT_EQ(keychain->update_calls(), 1);
    EXPECT_TRUE(capture.sink().contains("The item already exists. Updating it instead...\n"));
    EXPECT_EQ(secure_storage("key").value(), "two");
    EXPECT_EQ(storage.value(), "one") << "objects are independent copies";
}

TEST_F(SecureStorage, PlainTextStopsAtTheFirstZeroByte) {
    secure_storage storage("key");
    // Only "ab" survives, since the five-byte string has a zero at index 2.
    storage.set_value(std::string("ab\0cd", 5));
    EXPECT_EQ(storage.value(), "ab");
}

TEST_F(SecureStorage, StoreFailuresAreLoggedWithStatusButNeverTheValue) {
    // Every keychain call fails with this status, logged as -36; both messages are level 2 in the
    // util subsystem and leave the value out.
    keychain->fail_with(platform::keychain::kIoError);
    ScopedLogCapture capture;
    secure_storage storage("key");
    EXPECT_TRUE(storage.value().empty());
    storage.set_value(secure_string("hunter2-secret"));
    EXPECT_EQ(storage.value(), "hunter2-secret") << "the value stays in memory";
    EXPECT_EQ(capture.sink().messages(), (std::vector<std::string>{"Failed to retrieve item with -36\n",
                                                                   "Failed to save secure data with -36\n"}));
    for (const auto& entry : capture.sink().entries()) {
        EXPECT_EQ(entry.subsystem, "util");
        EXPECT_EQ(entry.level, 2u);
    }
}

TEST(SecureStorageFiles, ValueSurvivesInThePrivateFolderByteForByte) {
    testsupport::TemporaryHome home;
    secure_string value(2048, '\0');
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Byte i is (i * 13) mod 256, e.g. i = 20 gives 4, so every byte value, zero included,
        // must survive the file store.
        value[i] = static_cast<char>((i * 13) % 256);
    }
    ScopedLogCapture capture;
    secure_storage("store_key").set_value(value);
    EXPECT_EQ(secure_storage("store_key").value(), value);

    auto folder = home.data() / "Kestr/Quillmere/secure_storage";
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "store_key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : capture.sink().entries()) {
        EXPECT_EQ(entry.message.find(std::string(value.data(), 16)), std::string::npos);
    }
}

TEST(SecureStorageFiles, NoHomeMeansNoStoreAndNothingWritten) {
    testsupport::TemporaryHome home;
    // With HOME empty and the working folder moved into the temporary root, any relative path used
    // would land where the check below looks.
    setenv("HOME", "", 1);
    unsetenv("XDG_DATA_HOME");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home.root());
    ScopedLogCapture capture;
    secure_storage storage("key");
    storage.set_value(secure_string("value"));
    EXPECT_TRUE(capture.sink().contains("Failed to save secure data with -36\n"));
    EXPECT_TRUE(std::filesystem::is_empty(home.root() / "home") &&
                !std::filesystem::exists(home.root() / "Kestr"));
    std::filesystem::current_path(cwd);
}

} // namespace secure_storage_test
