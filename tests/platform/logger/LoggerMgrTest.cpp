/*
 * Tests LoggerMgr's level filter and the global manager. A manager at Warning admits only levels 1
 * and 2, and the global one starts at Info with no sink. UTIL_LOG skips evaluating its arguments
 * for refused levels. ScopedLogCapture installs a capturing sink and level, then restores the
 * previous ones when it ends.
 */
#include "platform/logger/LoggerMgr.h"

#include <gtest/gtest.h>

#include "platform/logger/LogCapture.h"

namespace logger_mgr_test {

using thekogans::util::GlobalLoggerMgr;
using thekogans::util::LoggerMgr;
using thekogans::util::ScopedLogCapture;

TEST(LoggerMgr, AdmitsLevelsFromErrorUpToItsOwn) {
    LoggerMgr manager(LoggerMgr::Warning);
    struct Case {
        unsigned level;
        bool admitted;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager.Admits(c.level), c.admitted) << c.level;
    }
}

TEST(LoggerMgr, GlobalManagerStartsAtInfoWithoutOutput) {
    EXPECT_EQ(GlobalLoggerMgr::Instance().GetLevel(), LoggerMgr::Info);
    EXPECT_EQ(GlobalLoggerMgr::Instance().GetSink(), nullptr);
}

TEST(LoggerMgr, ArgumentsAreEvaluatedOnlyForAdmittedEntries) {
    ScopedLogCapture capture(LoggerMgr::Warning);
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    // Info is above the captured Warning level, so the whole call, count() included, is skipped
    // and evaluated stays 0.
    UTIL_LOG("util", LoggerMgr::Info, "info %d\n", count());
    EXPECT_EQ(evaluated, 0);
    UTIL_LOG("util", LoggerMgr::Warning, "warning %d\n", count());
    EXPECT_EQ(evaluated, 1);

    auto entries = capture.sink().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subsystem, "util");
    EXPECT_EQ(entries[0].level, LoggerMgr::Warning);
    EXPECT_EQ(entries[0].message, "warning 1\n");
}

TEST(LoggerMgr, CaptureRestoresPreviousSinkAndLevel) {
    {
        ScopedLogCapture capture(LoggerMgr::Debug);
        EXPECT_EQ(GlobalLoggerMgr::Instance().GetLevel(), LoggerMgr::Debug);
    }
    // Back to the starting state that the global-manager test above expects.
    EXPECT_EQ(GlobalLoggerMgr::Instance().GetLevel(), LoggerMgr::Info);
    EXPECT_EQ(GlobalLoggerMgr::Instance().GetSink(), nullptr);
}

} // namespace logger_mgr_test
