// The temporary home: every folder it names lies inside it, GoogleTest's scratch folder is the
// process's own, and the previous values come back when it ends.
#include "support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace temporary_home_test {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

bool inside(const std::filesystem::path& folder, const std::filesystem::path& root) {
    const auto relative = folder.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The test main already gives the process a temporary home: scratch files of processes running side
// by side never meet under a shared /tmp.
TEST(TemporaryHome, TheProcessScratchFolderIsInsideItsOwnHome) {
    const std::filesystem::path root = std::filesystem::path(variable("HOME")).parent_path();
    EXPECT_TRUE(inside(testing::TempDir(), root)) << testing::TempDir() << " outside " << root;
    EXPECT_TRUE(std::filesystem::is_directory(testing::TempDir()));
}

TEST(TemporaryHome, PointsEveryFolderInsideItselfAndRestoresThemAfter) {
    const std::vector<const char*> names = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                            "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR",
                                            "TEST_TMPDIR"};
    std::vector<std::string> before;
    for (const char* name : names) {
        before.push_back(variable(name));
    }
    std::filesystem::path root;
    {
        testsupport::TemporaryHome home;
        root = home.root();
        const std::vector<std::pair<const char*, std::filesystem::path>> expected = {
            {"HOME", home.home()},           {"XDG_CONFIG_HOME", home.config()},
            {"XDG_DATA_HOME", home.data()},  {"XDG_STATE_HOME", home.state()},
            {"XDG_CACHE_HOME", home.cache()}, {"XDG_RUNTIME_DIR", home.runtime()},
            {"TEST_TMPDIR", home.scratch()}};
        for (const auto& [name, folder] : expected) {
            SCOPED_TRACE(name);
            EXPECT_EQ(variable(name), folder.string());
            EXPECT_TRUE(inside(folder, root));
        }
        EXPECT_TRUE(std::filesystem::is_directory(home.runtime()));
        EXPECT_TRUE(std::filesystem::is_directory(home.scratch()));
        EXPECT_EQ(testing::TempDir(), home.scratch().string() + "/");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(variable(names[i]), before[i]) << names[i];
    }
}

} // namespace temporary_home_test
