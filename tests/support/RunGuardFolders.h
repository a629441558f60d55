#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "app/RunGuard.h"
#include "platform/folders/UserFolders.h"

namespace testsupport {

// Called with a folder runGuardFolders has just made, before it goes on: a test holds a contender
// there to meet the folder in the moment it appears.
using RunGuardFolderMade = std::function<void(const std::filesystem::path&)>;

// The single-instance guard's folders for a test: inside the test's scratch folder (TEST_TMPDIR,
// which no test changes for its children), never the user's, so no test meets a real copy or a
// test running beside it. Both are made private when missing, as the user's would be; a test may
// change them after.
inline platform::RuntimeFolders runGuardFolders(const RunGuardFolderMade& made = {}) {
    constexpr mode_t kPrivateMode = 0700;
    const char* scratch = std::getenv("TEST_TMPDIR");
    const std::filesystem::path root = std::filesystem::path(scratch != nullptr ? scratch : "") / "run-guard";
    const platform::RuntimeFolders folders{root / "session", root / "fixed"};
    platform::create_folders(root, kPrivateMode);
    for (const std::filesystem::path& folder : {folders.session, folders.fixed}) {
        // Private from the moment it exists, as the program makes its own: contenders make these
        // folders side by side, and one that met a folder still open to others would be refused that
        // place and could hold the other alone, beside one that holds the first.
        if (::mkdir(folder.c_str(), kPrivateMode) == 0 && made) {
            made(folder);
        }
    }
    return folders;
}

// Every RunGuard of this process, the program's own included, uses the test's folders.
inline void useTestRunGuardFolders() {
    RunGuard::useFolders(runGuardFolders());
}

} // namespace testsupport
