// The hang report: a run still going after its bound prints each thread's name and stack and ends.

#include "support/HangReport.h"

#include <future>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Named so that its frame shows in the report.
__attribute__((noinline)) void parkForever(std::shared_future<void> never) {
    never.wait();
}

TEST(HangReportDeathTest, AHungRunPrintsEveryThreadsStackAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> unkept;
            const auto never = unkept.get_future().share();
            std::thread parked([never] {
                pthread_setname_np(pthread_self(), "parked");
                parkForever(never);
            });
            testsupport::HangReport report(std::chrono::seconds(1));
            never.wait();
        },
        ::testing::ExitedWithCode(testsupport::HangReport::kHungExit),
        "still running after 1 s(.|\n)*--- thread [0-9]+ \\(parked\\)(.|\n)*parkForever(.|\n)*ended as hung");
}

TEST(HangReportTest, ARunEndingInTimeEndsTheWatchAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    { testsupport::HangReport report(std::chrono::hours(1)); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
