#include "platform/folders/FileLock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "support/TemporaryHome.h"

namespace file_lock_test {

namespace fs = std::filesystem;

// The lock's name comes from its user: it never reaches outside the folder, nor through a link.
TEST(FileLock, OnlyAPlainFileInTheFolderIsOpened) {
    testsupport::TemporaryHome home;
    const platform::PrivateFolder folder = platform::open_private_folder(home.runtime(), false);
    ASSERT_TRUE(folder.isOpen());
    for (const std::string name : {"", ".", "..", "../escaped", "inner/name"}) {
        SCOPED_TRACE(name);
        platform::FileLock lock(folder, name);
        EXPECT_FALSE(lock.isOpen());
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_FALSE(fs::exists(home.root() / "escaped"));

    const fs::path victim = home.root() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, home.runtime() / "planted");
    EXPECT_FALSE(platform::FileLock(folder, "planted").isOpen());

    platform::FileLock plain(folder, "plain.lock");
    EXPECT_TRUE(plain.tryLock());
    EXPECT_TRUE(fs::is_regular_file(home.runtime() / "plain.lock"));
}

} // namespace file_lock_test
