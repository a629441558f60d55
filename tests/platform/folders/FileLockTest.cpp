#include "platform/folders/FileLock.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/PlantedFifo.h"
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

// Makes a file of `type` at `path`; false when this user may not make it or use it there (a device
// needs root, and a file system mounted without devices refuses to open one).
bool plant(const fs::path& path, mode_t type) {
    switch (type) {
    case S_IFDIR:
        return fs::create_directory(path);
    case S_IFLNK:
        fs::create_symlink("/dev/zero", path);
        return true;
    case S_IFCHR: {
        if (::mknod(path.c_str(), type | 0600, ::makedev(1, 3)) != 0) {
            return false;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fs::remove(path);
            return false;
        }
        ::close(fd);
        return true;
    }
    default:
        return ::mknod(path.c_str(), type | 0600, 0) == 0;
    }
}

// Whatever else is found in the lock file's place is refused, and never waited on: the open of a
// FIFO would wait for a writer for good. The refusal names the file and what is wrong with it.
TEST(FileLock, OnlyARegularFileIsTakenAndNothingElseIsWaitedOn) {
    testsupport::TemporaryHome home;
    const platform::PrivateFolder folder = platform::open_private_folder(home.runtime(), false);
    ASSERT_TRUE(folder.isOpen());
    struct Row {
        const char* name;
        mode_t type;
        const char* failure; // after the file's path
    };
    const Row rows[] = {
        {"fifo", S_IFIFO, " is a FIFO, not a regular file"},
        {"socket", S_IFSOCK, " cannot be opened: No such device or address"},
        {"folder", S_IFDIR, " cannot be opened: Is a directory"},
        {"link-to-device", S_IFLNK, " cannot be opened: Too many levels of symbolic links"},
        {"device", S_IFCHR, " is a device, not a regular file"},
    };
    bool deviceMade = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = home.runtime() / row.name;
        if (!plant(path, row.type)) {
            ASSERT_EQ(row.type, S_IFCHR) << "only a device needs a right to be made and used";
            deviceMade = false;
            continue;
        }
        std::optional<platform::FileLock> lock;
        EXPECT_TRUE(testsupport::returns_in_bound(path, [&] { lock.emplace(folder, row.name); }))
            << "the open waits";
        EXPECT_FALSE(lock->isOpen());
        EXPECT_FALSE(lock->tryLock());
        EXPECT_EQ(lock->failure(), path.string() + row.failure);
    }
    if (!deviceMade) {
        GTEST_SKIP() << "no device can be made and opened here, so its row did not run";
    }
}

} // namespace file_lock_test
