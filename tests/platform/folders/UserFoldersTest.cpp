/*
 * Checks that user_folder takes each folder's XDG variable when it holds an absolute path, and
 * otherwise HOME joined with a fixed fallback. It also checks that no folder is given without an
 * absolute HOME, and that create_folders makes parents with the requested mode.
 */
#include "platform/folders/UserFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TemporaryHome.h"

namespace user_folders_test {

using platform::UserFolder;

struct FolderCase {
    UserFolder folder;
    const char* variable; // null: no XDG variable for it
    const char* fallback;
};

// Applications has no variable, so only its fallback under HOME is checked.
constexpr FolderCase kCases[] = {
    {UserFolder::Logs, "XDG_STATE_HOME", ".local/state"},
    {UserFolder::ApplicationSupport, "XDG_DATA_HOME", ".local/share"},
    {UserFolder::Caches, "XDG_CACHE_HOME", ".cache"},
    {UserFolder::Preferences, "XDG_CONFIG_HOME", ".config"},
    {UserFolder::Applications, nullptr, ".local/opt"},
};

TEST(UserFolders, MappingFollowsXdgThenHome) {
    testsupport::TemporaryHome home;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fallback);
        if (c.variable) {
            setenv(c.variable, "/xdg/base", 1);
            EXPECT_EQ(platform::user_folder(c.folder), "/xdg/base");
            // A relative or empty value is ignored just as an unset variable is, giving HOME plus
            // the fallback.
            setenv(c.variable, "relative/base", 1);
            EXPECT_EQ(platform::user_folder(c.folder), home.home() / c.fallback);
            setenv(c.variable, "", 1);
            EXPECT_EQ(platform::user_folder(c.folder), home.home() / c.fallback);
            unsetenv(c.variable);
        }
        EXPECT_EQ(platform::user_folder(c.folder), home.home() / c.fallback);
    }
}

TEST(UserFolders, NoAbsoluteHomeGivesNoFolder) {
    testsupport::TemporaryHome home;
    // With HOME empty or relative, every folder comes back empty even though each variable has
    // been unset.
    for (const char* value : {"", "relative"}) {
        setenv("HOME", value, 1);
        for (const auto& c : kCases) {
            if (c.variable) {
                unsetenv(c.variable);
            }
            EXPECT_TRUE(platform::user_folder(c.folder).empty()) << c.fallback;
        }
    }
    unsetenv("HOME");
    EXPECT_TRUE(platform::home_folder().empty());
}

TEST(UserFolders, CreateFoldersMakesParentsWithMode) {
    testsupport::TemporaryHome home;
    auto deep = home.root() / "a/b/c";
    // The mode is checked on the deepest folder only. Calling again on an existing folder
    // succeeds, and an empty path fails.
    ASSERT_TRUE(platform::create_folders(deep, 0700));
    struct stat info {};
    ASSERT_EQ(stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::create_folders(deep)) << "an existing folder is success";
    EXPECT_FALSE(platform::create_folders({}));
}

} // namespace user_folders_test
