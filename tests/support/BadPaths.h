#pragma once

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/PlantedFifo.h"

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

// Root reads a file of mode 000 through its capabilities to override file permissions. The tests
// run as root, so the reading thread gives up those two capabilities (capabilities are per thread):
// it then reads as the file's owner without them, as a user would.
inline void read_without_permission_overrides() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

// Runs `work` on a thread of its own that reads and writes as a user would, and waits for it. Threads
// that thread starts give up the overrides too.
template <typename Work>
void run_without_permission_overrides(Work&& work) {
    std::async(std::launch::async, [&work] {
        read_without_permission_overrides();
        work();
    }).get();
}

// Runs `read` on a thread that reads as a user would; true when it returned within the bound, so
// that a reader waiting on a planted FIFO fails the case instead of hanging the suite.
template <typename Read>
bool reads_in_bound(BadPath shape, const std::filesystem::path& path, Read read) {
    return returns_in_bound(path, [shape, &path, &read] {
        read_without_permission_overrides();
        if (shape == BadPath::Unreadable) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const int error = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            EXPECT_LT(fd, 0) << "the planted file reads";
            EXPECT_EQ(error, EACCES);
        }
        read();
    });
}

} // namespace testsupport
