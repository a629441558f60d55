#pragma once

#include <filesystem>
#include <ostream>
#include <system_error>

namespace testsupport {

// Ways a file the system rewrites cannot be written, each refused to root as well as to a user when
// the writing thread has given up its permission overrides (read_without_permission_overrides in
// WithoutPermissionOverrides.h). Each can be lifted and put back, for a write that works in between.
struct UnwritableFile {
    const char* name;
    void (*block)(const std::filesystem::path& file);
    void (*unblock)(const std::filesystem::path& file);
    std::errc reason; // what a write of the file fails with
};

inline constexpr UnwritableFile kUnwritableFiles[] = {
    // Not damage a rewrite mends: the rename cannot replace a folder.
    {"FileIsAFolder",
     [](const std::filesystem::path& file) {
         std::filesystem::remove_all(file);
         std::filesystem::create_directories(file / "inside");
     },
     [](const std::filesystem::path& file) { std::filesystem::remove_all(file); }, std::errc::is_a_directory},
    {"FolderCannotBeEntered",
     [](const std::filesystem::path& file) {
         std::filesystem::create_directories(file.parent_path());
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms::none);
     },
     [](const std::filesystem::path& file) {
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
     },
     std::errc::permission_denied},
};

inline void PrintTo(const UnwritableFile& file, std::ostream* out) {
    *out << file.name;
}

} // namespace testsupport
