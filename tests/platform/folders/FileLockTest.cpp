#include "platform/folders/FileLock.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/BadPaths.h"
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

// Makes a node of `type` at `path`, a socket or a device; false when this user may not make it or
// use it there (a device needs root, and a file system mounted without devices refuses to open one).
bool plant_node(const fs::path& path, mode_t type) {
    if (::mknod(path.c_str(), type | 0600, type == S_IFCHR ? ::makedev(1, 3) : 0) != 0) {
        return false;
    }
    if (type != S_IFCHR) {
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fs::remove(path);
        return false;
    }
    ::close(fd);
    return true;
}

// The shapes every start-up file reader refuses, planted as the tests of those readers plant them.
bool plant_bad(const fs::path& path, testsupport::BadPath shape) {
    testsupport::plant(shape, path);
    return true;
}

// Whatever else is found in the lock file's place is refused, and never waited on: the open of a
// FIFO would wait for a writer for good. The refusal names the file and what is wrong with it.
TEST(FileLock, OnlyARegularFileIsTakenAndNothingElseIsWaitedOn) {
    testsupport::TemporaryHome home;
    const platform::PrivateFolder folder = platform::open_private_folder(home.runtime(), false);
    ASSERT_TRUE(folder.isOpen());
    using testsupport::BadPath;
    struct Row {
        const char* name;
        std::function<bool(const fs::path&)> plant; // false when it cannot be made here
        const char* failure;                        // after the file's path
    };
    const Row rows[] = {
        {"fifo", [](const fs::path& path) { return plant_bad(path, BadPath::Fifo); },
         " is a FIFO, not a regular file"},
        {"socket", [](const fs::path& path) { return plant_node(path, S_IFSOCK); },
         " cannot be opened: No such device or address"},
        {"folder", [](const fs::path& path) { return plant_bad(path, BadPath::Folder); },
         " cannot be opened: Is a directory"},
        {"link-to-device", [](const fs::path& path) { return plant_bad(path, BadPath::LinkToDevZero); },
         " cannot be opened: Too many levels of symbolic links"},
        {"device", [](const fs::path& path) { return plant_node(path, S_IFCHR); },
         " is a device, not a regular file"},
    };
    bool deviceMade = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = home.runtime() / row.name;
        if (!row.plant(path)) {
            ASSERT_EQ(std::string(row.name), "device") << "only a device needs a right to be made and used";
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
