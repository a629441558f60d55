#pragma once

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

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

// That this thread is refused `path` for want of permission, as the case means it to be: a case
// whose file opens all the same would prove nothing.
inline void expect_permission_denied(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    EXPECT_LT(fd, 0) << path << " opens";
    EXPECT_EQ(error, EACCES) << path;
}

} // namespace testsupport
