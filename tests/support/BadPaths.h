#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/PlantedFifo.h"
#include "support/WithoutPermissionOverrides.h"

namespace testsupport {

// Paths where a settings, cache or consent file is expected but none can be read: a reader takes each
// as damaged, without waiting and without reading a byte.
enum class BadPath { Folder, LinkToDevZero, Fifo, Unreadable };

struct BadPathShape {
    const char* name;
    const char* fault; // what the damaged-file line says of it
};

// In the order of BadPath.
inline constexpr BadPathShape kBadPathShapes[] = {
    {"Folder", "a folder, not a regular file"},
    {"LinkToDevZero", "a device, not a regular file"},
    {"Fifo", "a FIFO, not a regular file"},
    {"Unreadable", "cannot be opened: Permission denied"},
};

inline const char* name_of(BadPath shape) {
    return kBadPathShapes[static_cast<int>(shape)].name;
}

inline const char* fault_of(BadPath shape) {
    return kBadPathShapes[static_cast<int>(shape)].fault;
}

inline void plant(BadPath shape, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove_all(path);
    switch (shape) {
    case BadPath::Folder:
        std::filesystem::create_directory(path);
        break;
    case BadPath::LinkToDevZero:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    case BadPath::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case BadPath::Unreadable:
        std::ofstream(path) << "unread";
        std::filesystem::permissions(path, std::filesystem::perms::none);
        break;
    }
}

// Runs `read` on a thread that reads as a user would; true when it returned within the bound, so
// that a reader waiting on a planted FIFO fails the case instead of hanging the suite.
template <typename Read>
bool reads_in_bound(BadPath shape, const std::filesystem::path& path, Read read) {
    return returns_in_bound(path, [shape, &path, &read] {
        read_without_permission_overrides();
        if (shape == BadPath::Unreadable) {
            expect_permission_denied(path);
        }
        read();
    });
}

} // namespace testsupport
