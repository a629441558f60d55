/*
 * Checks that platform::system_log writes each message to standard error as one whole line ending
 * in exactly one newline, even with eight threads logging at once. StderrToFile points descriptor
 * 2 at a file for the length of a scope. The threads write inside that scope, and the file is read
 * only after the scope ends and standard error is restored and flushed. Each line read back must
 * equal one of the logged texts without its newline, and each text must appear exactly once per
 * call.
 */
#include "platform/syslog/SystemLog.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace system_log_test {

// Points standard error at a file for the life of the object.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        // Anything stdio still buffers goes to the old target now, not into the file.
        std::fflush(stderr);
        // A duplicate of the original descriptor 2 lets the destructor put it back.
        m_saved = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        // After dup2, descriptor 2 refers to the file on its own, so the opened descriptor is no
        // longer needed.
        close(fd);
    }
    ~StderrToFile() {
        // Lines still buffered from the redirected time must reach the file before descriptor 2 is
        // switched back.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

// A line without its own newline gets one; lines from many threads never run into each other.
TEST(SystemLog, EachLineReachesStandardErrorWholeWithOneNewline) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 1000;
    const std::string path = testing::TempDir() + "system_log_lines.txt";
    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t) {
        // Odd threads log text that already ends in a newline and even ones text without one, for
        // example "line of thread 1\n" and "line of thread 0". Both must come out as a single
        // line.
        texts.push_back("line of thread " + std::to_string(t) + (t % 2 ? "\n" : ""));
    }
    {
        StderrToFile redirect(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value so each thread keeps its own index.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLinesEach; ++i) {
                    platform::system_log(texts[t].c_str());
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    std::ifstream in(path);
    std::vector<int> counts(kThreads, 0);
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        bool known = false;
        for (int t = 0; t < kThreads; ++t) {
            std::string expected = texts[t];
            // getline drops the newline, so the expected text drops it too.
            if (!expected.empty() && expected.back() == '\n') {
                expected.pop_back();
            }
            if (line == expected) {
                ++counts[t];
                known = true;
            }
        }
        // A line that matches no text was split or run together with another write.
        ASSERT_TRUE(known) << "mixed line: '" << line << "'";
    }
    EXPECT_EQ(total, kThreads * kLinesEach);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(counts[t], kLinesEach) << t;
    }
}

} // namespace system_log_test
