/*
 * Tests the path helpers against real folders under a temporary home. path_contains_path is a
 * case-sensitive byte prefix check, standardize_path lowers the whole path, and create_directories
 * returns true only when it made something and logs once when a file is in the way. recursive_copy
 * copies a tree with its file modes and reports through its error_code when any step fails.
 */
#include "kestr/util/src/path_utils.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/logger/LogCapture.h"
#include "support/TemporaryHome.h"

namespace path_utils_test {

namespace fs = boost::filesystem;

// Rebuilds the temporary root as a boost path from its string form, since the helpers take boost
// paths.
fs::path root(const testsupport::TemporaryHome& home) {
    return home.root().string();
}
namespace path_utils = kestr::util::path_utils;

TEST(PathUtils, ContainsIsAPlainBytePrefix) {
    struct Case {
        const char* path;
        const char* prefix;
        bool contains;
    } cases[] = {
        {"/a/bc", "/a/b", true}, {"/a", "/a/b", false}, {"", "", true},
        {"", "/a", false},       {"/a/b", "", true},    {"/A/b", "/a", false},
    };
    // An empty prefix matches every path, the empty one included, and "/a/bc" counts as inside
    // "/a/b" because matching goes by bytes, not by path parts.
    for (const auto& c : cases) {
        EXPECT_EQ(path_utils::path_contains_path(c.path, c.prefix), c.contains) << c.path << " " << c.prefix;
    }
    EXPECT_EQ(path_utils::standardize_path(std::string("/Users/Ab/X.JSON")), "/users/ab/x.json");
    EXPECT_EQ(path_utils::to_lower_path(std::string()), "");
}

TEST(PathUtils, CreateDirectoriesIsTrueOnlyWhenItCreated) {
    testsupport::TemporaryHome home;
    thekogans::util::ScopedLogCapture capture;
    EXPECT_TRUE(path_utils::create_directories(root(home) / "a/b"));
    EXPECT_FALSE(path_utils::create_directories(root(home) / "a/b"));
    // An empty path creates nothing and returns false without logging.
    EXPECT_FALSE(path_utils::create_directories(fs::path()));
    EXPECT_TRUE(capture.sink().entries().empty());

    std::ofstream((root(home) / "file").string()) << "x";
    // A regular file in the way makes creation fail; this is the one case expected to log, at
    // level 1.
    EXPECT_FALSE(path_utils::create_directories(root(home) / "file/below"));
    ASSERT_EQ(capture.sink().entries().size(), 1u);
    EXPECT_EQ(capture.sink().entries()[0].level, 1u);
}

TEST(PathUtils, RecursiveCopyCopiesTreeWithModes) {
    testsupport::TemporaryHome home;
    auto source = root(home) / "source";
    fs::create_directories(source / "sub/deeper");
    std::ofstream((source / "sub/file").string()) << "content";
    // The file is made owner-read-only so the mode check below shows the copy kept the mode
    // instead of giving a default one.
    fs::permissions(source / "sub/file", fs::owner_read);

    boost::system::error_code error;
    path_utils::recursive_copy(source, root(home) / "target/copy", error);
    ASSERT_FALSE(error) << error.message();
    std::ifstream copied((root(home) / "target/copy/sub/file").string());
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "content");
    EXPECT_EQ(fs::status(root(home) / "target/copy/sub/file").permissions() & fs::all_all, fs::owner_read);
    EXPECT_TRUE(fs::is_directory(root(home) / "target/copy/sub/deeper"));
}

TEST(PathUtils, RecursiveCopyReportsAFailureOfAnyStep) {
    testsupport::TemporaryHome home;
    auto source = root(home) / "source";
    fs::create_directories(source / "a");
    std::ofstream((source / "a/file").string()) << "new";
    fs::create_directories(root(home) / "target/a");
    std::ofstream((root(home) / "target/a/file").string()) << "old";

    // The existing file is not replaced; the later steps succeed, and the failure must still show.
    boost::system::error_code error;
    path_utils::recursive_copy(source, root(home) / "target", error);
    EXPECT_TRUE(error);

    // A missing source fails and leaves no target folder behind.
    path_utils::recursive_copy(root(home) / "missing", root(home) / "other", error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(fs::exists(root(home) / "other"));
}

} // namespace path_utils_test
