// The folder watch: every kind of change it is asked to see reaches the loop with the file's whole
// path, an atomic replacement as a move into the folder; a folder that cannot be watched says why.

#include <sys/inotify.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bluetooth/FolderWatch.h"
#include "support/Eventually.h"

namespace folder_watch_test {

using platform::bluetooth::FolderWatch;
namespace fs = std::filesystem;

// Each case starts with an empty Preferences folder under HOME and a run loop of its own. Events
// from the watch are appended to `events` on the thread that turns the loop, so no lock is needed.
class FolderWatchTest : public ::testing::Test {
protected:
    FolderWatchTest() {
        fs::remove_all(folder); // HOME outlives a case when cases are repeated
        fs::create_directories(folder);
    }

    // A failed make is recorded as a non-fatal failure carrying the reason, and null is returned,
    // so callers still assert on the result before using it.
    std::unique_ptr<FolderWatch> watch() {
        std::string why;
        auto made = FolderWatch::make(folder.string(), loop,
                                      [this](const std::vector<FolderWatch::Event>& batch) {
                                          events.insert(events.end(), batch.begin(), batch.end());
                                      },
                                      why);
        EXPECT_TRUE(made) << why;
        return made;
    }

    // Turns the loop (on this thread, where the events are kept) until `path` was seen with `flag`.
    bool sees(const fs::path& path, std::uint32_t flag) {
        return testsupport::eventually(
            [&] {
                for (const auto& event : events) {
                    // A match needs both the whole path and the flag bit, so an event carrying
                    // extra bits still counts.
                    if (event.path == path.string() && (event.flags & flag) != 0) {
                        return true;
                    }
                }
                return false;
            },
            [&] { loop->run_once(std::chrono::milliseconds(0)); });
    }

    const fs::path folder = fs::path(std::getenv("HOME")) / "Preferences";
    const fs::path file = folder / "bluetooth.plist";
    std::shared_ptr<platform::RunLoop> loop = std::make_shared<platform::RunLoop>();
    std::vector<FolderWatch::Event> events;
};

TEST_F(FolderWatchTest, EachChangeReachesTheLoopWithItsPath) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::uint32_t flag;
    } cases[] = {
        {"Created", [](const fs::path& path) { std::ofstream(path) << "a"; }, IN_CREATE},
        {"WrittenAndClosed", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "b"; }, IN_CLOSE_WRITE},
        {"ReplacedByRename",
         [](const fs::path& path) {
             // Writing a sibling and renaming it over the file replaces it in one step, which is
             // expected to arrive as IN_MOVED_TO for the target's name.
             const fs::path sibling = path.string() + ".tmp";
             std::ofstream(sibling) << "c";
             fs::rename(sibling, path);
         },
         IN_MOVED_TO},
        {"Deleted", [](const fs::path& path) { fs::remove(path); }, IN_DELETE},
    };
    const auto watching = watch();
    ASSERT_TRUE(watching);
    // The rows depend on each other in order: the append needs the file the first row made, and
    // the delete removes the file the rename left. Clearing events per row keeps an earlier row's
    // event from satisfying a later one.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        events.clear();
        row.change(file);
        EXPECT_TRUE(sees(file, row.flag));
    }
}

TEST_F(FolderWatchTest, NothingArrivesOnceTheWatchIsGone) {
    auto watching = watch();
    ASSERT_TRUE(watching);
    // The watch is destroyed before the write, so one polling turn of the loop afterwards must
    // deliver nothing.
    watching.reset();
    std::ofstream(file) << "a";
    loop->run_once(std::chrono::milliseconds(0));
    EXPECT_TRUE(events.empty());
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedSaysWhy) {
    std::string why;
    // Two separate failures, a folder that does not exist and a null loop, must each fill in why.
    EXPECT_FALSE(FolderWatch::make((folder / "missing").string(), loop, [](const auto&) {}, why));
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_FALSE(FolderWatch::make(folder.string(), nullptr, [](const auto&) {}, why));
    EXPECT_FALSE(why.empty());
}

} // namespace folder_watch_test
