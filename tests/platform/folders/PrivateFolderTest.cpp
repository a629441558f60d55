/*
 * Checks that open_private_folder opens only a real folder that this user owns and that is shut to
 * group and others, and that every refusal carries a reason. It also checks that asking it to make
 * a missing folder gives mode 0700 and never creates anything through a link. It checks that
 * runtime_folders names its session and fixed folders from the effective uid alone, whatever
 * XDG_RUNTIME_DIR and TMPDIR hold. A fixture gives each test a TemporaryHome and makes owner-only
 * folders under its root.
 */
#include "platform/folders/PrivateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/TemporaryHome.h"
#include "support/WithoutPermissionOverrides.h"

namespace private_folder_test {

namespace fs = std::filesystem;

// Used as both owner and group in the chown below, so that the folder belongs to a user other than
// the one running.
constexpr uid_t kNobody = 65534;

// lstat reads a link's own mode rather than its target's; 07777 keeps the permission and special
// bits. A failed lstat gives 0, so a missing path never compares equal to 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class PrivateFolderTest : public ::testing::Test {
protected:
    // Permissions are replaced with owner_all after creation, so each folder starts at exactly
    // 0700 whatever the umask; the tests then widen or narrow it.
    fs::path privateFolder(const char* name) {
        const fs::path folder = home.root() / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return folder;
    }

    testsupport::TemporaryHome home;
};

TEST_F(PrivateFolderTest, OnlyARealFolderOfThisUserClosedToOthersIsOpened) {
    const fs::path safe = privateFolder("safe");
    EXPECT_TRUE(platform::open_private_folder(safe, false).isOpen());

    fs::create_directory_symlink(safe, home.root() / "link");
    // Each of these starts private and gets a single bit added, so one group exec bit or one other
    // read bit is enough to be refused.
    fs::permissions(privateFolder("group"), fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(privateFolder("others"), fs::perms::others_read, fs::perm_options::add);
    std::ofstream(home.root() / "file") << "not a folder";
    // An empty path is among the refused cases, next to a link, a plain file and a path that does
    // not exist.
    std::vector<fs::path> refused{home.root() / "link", home.root() / "group", home.root() / "others",
                                  home.root() / "file", home.root() / "missing", fs::path()};
    // Only root can chown a folder to another user, so the foreign-owner case runs only under uid
    // 0.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(privateFolder("foreign").c_str(), kNobody, kNobody), 0);
        refused.push_back(home.root() / "foreign");
    }
    for (const fs::path& folder : refused) {
        SCOPED_TRACE(folder);
        const platform::PrivateFolder opened = platform::open_private_folder(folder, false);
        EXPECT_FALSE(opened.isOpen());
        EXPECT_FALSE(opened.refusal.empty());
    }
}

TEST_F(PrivateFolderTest, AMissingFolderIsMadePrivateButALinkIsNotFollowed) {
    const fs::path made = home.root() / "made/runtime";
    // Both "made" and "runtime" are missing beforehand, so passing true must create the parent as
    // well.
    ASSERT_TRUE(platform::open_private_folder(made, true).isOpen());
    EXPECT_EQ(modeOf(made), 0700u);

    const fs::path target = home.root() / "target";
    fs::create_directory_symlink(target, home.root() / "dangling");
    // With make set, a dangling link must be refused rather than followed; its target must still
    // not exist afterwards.
    EXPECT_FALSE(platform::open_private_folder(home.root() / "dangling", true).isOpen());
    EXPECT_FALSE(fs::exists(target)) << "nothing is made through the link";
}

// A folder that cannot be opened is refused with the system's reason, as every other refusal names
// its own. The folders are opened as a user's copy would open them, without root's overrides.
TEST_F(PrivateFolderTest, AFolderThatCannotBeOpenedIsRefusedWithTheSystemsReason) {
    const fs::path unreadable = privateFolder("unreadable");
    // The default perm_options replaces, so this leaves the folder with mode 0.
    fs::permissions(unreadable, fs::perms::none);
    const fs::path shut = privateFolder("shut");
    // Read and write without exec forbid any lookup inside, so making "inner" under it fails with
    // Permission denied.
    fs::permissions(shut, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    struct Row {
        fs::path folder;
        bool make;
        const char* refusal;
    };
    const Row rows[] = {
        {unreadable, false, "cannot be opened: Permission denied"},
        {shut / "inner", true, "cannot be opened: Permission denied"},
        {home.root() / "missing", false, "cannot be opened: No such file or directory"},
    };
    // The rows run with root's permission overrides dropped. expect_permission_denied first
    // confirms that the unreadable folder really is refused, so that a root run cannot pass the
    // rows without exercising them.
    testsupport::run_without_permission_overrides([&] {
        testsupport::expect_permission_denied(unreadable);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.folder);
            const platform::PrivateFolder opened = platform::open_private_folder(row.folder, row.make);
            EXPECT_FALSE(opened.isOpen());
            EXPECT_EQ(opened.refusal, row.refusal);
        }
    });
    // Owner access is restored so that the temporary home can be removed afterwards.
    for (const fs::path& folder : {unreadable, shut}) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Copies of one user started from a desktop's terminal, over ssh or by su see different
// environments: the folders where they meet are named from the user alone.
TEST_F(PrivateFolderTest, TheRuntimeFoldersAreNamedFromTheUserAlone) {
    const std::string uid = std::to_string(::geteuid());
    // The expected paths are built from geteuid only; every row below must yield exactly these
    // two.
    const fs::path session = "/run/user/" + uid;
    const fs::path fixed = "/tmp/kestrane-dfu-test-" + uid;
    const fs::path other = privateFolder("other-runtime");
    const char* tmpdir = std::getenv("TMPDIR");
    // TMPDIR is saved because the rows overwrite it. At the end it is restored or unset, and
    // XDG_RUNTIME_DIR is set back to the home's runtime folder.
    const std::optional<std::string> savedTmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    struct Row {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<std::string> tmp;
    };
    // The rows cover the session's own folder, another private folder, no variable at all, and
    // relative values; none of them may change the result.
    const Row rows[] = {
        {"the session's runtime folder", home.runtime().string(), std::nullopt},
        {"another private runtime folder", other.string(), other.string()},
        {"no runtime folder", std::nullopt, std::nullopt},
        {"a relative runtime folder", "runtime", "tmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto set = [](const char* name, const std::optional<std::string>& value) {
            // A nullopt value unsets the variable instead of setting it to an empty string.
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        };
        set("XDG_RUNTIME_DIR", row.runtime);
        set("TMPDIR", row.tmp);
        const platform::RuntimeFolders folders = platform::runtime_folders("kestrane-dfu-test");
        EXPECT_EQ(folders.session, session);
        EXPECT_EQ(folders.fixed, fixed);
    }
    ::setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1);
    savedTmpdir ? ::setenv("TMPDIR", savedTmpdir->c_str(), 1) : ::unsetenv("TMPDIR");
}

} // namespace private_folder_test
