// The hang report: a run still going after its bound prints each thread's name and stack and ends.

#include "support/HangReport.h"

#include <future>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hangreporttest {

// Named so that its frame shows in the report of every build: not inlined, with external linkage
// (the program exports it), and parked in a call of its own, so that an optimised build keeps a
// return address in it that is no inlined function's.
__attribute__((noinline)) void parkForever() {
    for (;;) {
        ::pause(); // the report's signal ends a pause; the loop parks again
    }
}

} // namespace hangreporttest

namespace {

TEST(HangReportDeathTest, AHungRunPrintsEveryThreadsStackAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> unkept;
            const auto never = unkept.get_future().share();
            std::thread parked([] {
                pthread_setname_np(pthread_self(), "parked");
                hangreporttest::parkForever();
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
