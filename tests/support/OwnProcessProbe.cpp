// An executable built with the main for cases that each need a process of their own; the test of
// the main runs it whole, listed and one case at a time. A case maps the file that
// DFU_PROBE_MAPPED_FILE names, as a loaded library is mapped, and leaves it mapped for the main to see.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

TEST(ProbeFirst, Runs) {
    if (const char* file = std::getenv("DFU_PROBE_MAPPED_FILE")) {
        const int fd = ::open(file, O_RDONLY);
        ASSERT_GE(fd, 0) << file;
        EXPECT_NE(::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0), MAP_FAILED) << file;
        ::close(fd);
    }
}
TEST(ProbeSecond, Runs) {}
