#pragma once

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Eventually.h"

namespace testsupport {

// A FIFO planted where a file is expected. Opening it for reading without O_NONBLOCK waits for a
// writer for good, so `returns_in_bound` runs the reader on a thread of its own; when the reader
// has not returned within the bound, the writing end is opened and closed, which hands the reader
// an end of file and lets the test finish with a failure instead of hanging.
class PlantedFifo {
public:
    explicit PlantedFifo(std::filesystem::path path) : m_path(std::move(path)) {
        std::filesystem::create_directories(m_path.parent_path());
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
    }

    template <typename Read>
    bool returns_in_bound(Read&& read) {
        auto reader = std::async(std::launch::async, std::forward<Read>(read));
        if (reader.wait_for(kEventBound) == std::future_status::ready) {
            reader.get();
            return true;
        }
        const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        reader.wait();
        return false;
    }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
