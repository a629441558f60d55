/*
 * Tests the concurrent logger through a recording sink: each level is written with its fixed-width
 * prefix, and exceptions are logged to standard error when no sink is attached. Once the only sink
 * has been released, nothing is written at all. A last test checks that long thread names are cut
 * to fit.
 */
#include "kestr/concurrent/Logger.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "kestr/concurrent/ConcurrentException.h"
#include "kestr/concurrent/utils.h"

namespace logger_test {

using namespace kestr::concurrent::impl;

// Collects each message the logger hands over; the mutex guards the vector so that messages from
// several threads can be appended safely.
struct RecordingSink : LoggerSink {
    void onMessage(const std::string& message) override {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

TEST(ConcurrentLogger, EveryLevelIsWrittenWithItsPrefix) {
    auto sink = std::make_shared<RecordingSink>();
    Logger::setSink(sink);
    Logger::testLogging();
    // Level 7 is not one of the named levels, yet the expectation shows that it comes out with the
    // INFO prefix.
    Logger::logMessage(static_cast<LogLevel>(7), "%d\n", 7);
    // Detaching the sink before the check keeps later tests from writing into this one.
    Logger::setSink(nullptr);
    EXPECT_EQ(sink->messages,
              (std::vector<std::string>{"INFO   : info message\n", "DEBUG  : debug message\n",
                                        "WARNING: warning message\n", "ERROR  : error message\n",
                                        "FATAL  : fatal message\n", "INFO   : 7\n"}));
}

TEST(ConcurrentLogger, ExceptionsAreWrittenToStandardErrorByDefault) {
    testing::internal::CaptureStderr();
    kestr::concurrent::ConcurrentException error("went wrong");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DEBUG  : ConcurrentException: went wrong\n\n");
    EXPECT_STREQ(error.what(), "went wrong");
}

TEST(ConcurrentLogger, ReleasedSinkSilencesTheLogger) {
    auto sink = std::make_shared<RecordingSink>();
    Logger::setSink(sink);
    // After this reset the expectation below requires no output at all, not even the
    // standard-error output the previous test relies on.
    sink.reset();
    testing::internal::CaptureStderr();
    Logger::logMessage(LogLevel::Error, "lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Logger::setSink(nullptr);
}

TEST(ThreadName, LongNamesAreCutToFifteenBytes) {
    // The name is 21 bytes long, and the expected name keeps the first 15, which is the room a
    // thread name has beside its terminating zero.
    kestr::concurrent::utils::setThreadName("analytics_events-pump");
    char name[64] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    EXPECT_STREQ(name, "analytics_event");
}

} // namespace logger_test
