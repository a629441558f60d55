#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Eventually.h"

namespace testsupport {

// Runs `read` on a thread of its own; true when it returned within the bound. Opening a FIFO for
// reading without O_NONBLOCK waits for a writer for good: when the reader has not returned within
// the bound, the writing end of `fifo` is opened and closed, again for each open the reader makes,
// which hands it an end of file each time and lets the test finish with a failure instead of hanging.
template <typename Read>
bool returns_in_bound(const std::filesystem::path& fifo, Read&& read) {
    constexpr std::chrono::milliseconds kFreeingTurn(100);
    auto reader = std::async(std::launch::async, std::forward<Read>(read));
    if (reader.wait_for(kEventBound) == std::future_status::ready) {
        reader.get();
        return true;
    }
    do {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    } while (reader.wait_for(kFreeingTurn) != std::future_status::ready);
    return false;
}

// A FIFO planted where a file is expected, read with returns_in_bound.
class PlantedFifo {
public:
    explicit PlantedFifo(std::filesystem::path path) : m_path(std::move(path)) {
        std::filesystem::create_directories(m_path.parent_path());
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0) << m_path;
    }

    template <typename Read>
    bool returns_in_bound(Read&& read) {
        return testsupport::returns_in_bound(m_path, std::forward<Read>(read));
    }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
