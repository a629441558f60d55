#pragma once

#include <cstdlib>
#include <filesystem>

#include "app/RunGuard.h"

namespace testsupport {

// The single-instance guard's folders for a test: inside the test's scratch folder (TEST_TMPDIR,
// which no test changes for its children), never the user's, so no test meets a real copy or a
// test running beside it. Both are made private when missing, as the user's would be; a test may
// change them after.
inline platform::RuntimeFolders runGuardFolders() {
    const char* scratch = std::getenv("TEST_TMPDIR");
    const std::filesystem::path root = std::filesystem::path(scratch != nullptr ? scratch : "") / "run-guard";
    const platform::RuntimeFolders folders{root / "session", root / "fixed"};
    for (const std::filesystem::path& folder : {folders.session, folders.fixed}) {
        if (std::filesystem::create_directories(folder)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
    }
    return folders;
}

// Every RunGuard of this process, the program's own included, uses the test's folders.
inline void useTestRunGuardFolders() {
    RunGuard::useFolders(runGuardFolders());
}

} // namespace testsupport
