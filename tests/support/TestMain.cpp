// The main of every test executable: the whole process sees a temporary home folder, so that no
// test reads or writes the real one, the sanitizers read the suppression files in tests/, a run
// that hangs prints where each thread waits before CTest's time-out ends it, and a run that loaded
// a GL driver fails (support/GlDrivers.h).
#include <cstdio>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/GlDrivers.h"
#include "support/HangReport.h"
#include "support/TemporaryHome.h"

namespace {

// Set for executables whose cases share process-wide state that cannot be reset (the trace log,
// its buffer, the application's switch): CTest runs each of their cases in a process of its own.
#ifdef DFU_TEST_CASES_NEED_OWN_PROCESS
constexpr bool kCasesNeedOwnProcess = true;
#else
constexpr bool kCasesNeedOwnProcess = false;
#endif

// Exit status of a run that loaded a GL driver: that of failed cases.
constexpr int kFailedRun = 1;
// Exit status of a whole run refused, told apart from failed cases.
constexpr int kRefusedRun = 2;

// Listing the cases (CTest's discovery) and running one named case are what CTest does.
bool lists_or_runs_one_case() {
    if (GTEST_FLAG_GET(list_tests)) {
        return true;
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    return !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
}

// "^(SuiteA|SuiteB)\." : the CTest names of this executable's cases.
std::string ctest_pattern() {
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    std::string suites;
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        if (i != 0) {
            suites += '|';
        }
        suites += tests.GetTestSuite(i)->name();
    }
    return "^(" + suites + ")\\.";
}

} // namespace

// The sanitizers read these before the environment's options, so the suppression files hold for
// scripts/test, a plain ctest run and an executable run by hand alike.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" DFU_TEST_LSAN_SUPPRESSIONS;
}
extern "C" const char* __tsan_default_options() {
    return "suppressions=" DFU_TEST_TSAN_SUPPRESSIONS;
}
// Undefined behaviour traps (an illegal instruction) in the AddressSanitizer build; this makes the
// sanitizer report it with its stack.
extern "C" const char* __asan_default_options() {
    return "handle_sigill=1";
}

int main(int argc, char** argv) {
    testsupport::run_without_gl_integration();
    testing::InitGoogleMock(&argc, argv);
    if (kCasesNeedOwnProcess && !lists_or_runs_one_case()) {
        std::fprintf(stderr, "%s: each case needs a process of its own; run them with ctest -R '%s'\n",
                     argv[0], ctest_pattern().c_str());
        return kRefusedRun;
    }
    // A death test's child is this program started again to die, often by exit(), which skips
    // main's clean-up: it keeps the parent's temporary home, which the parent removes.
    std::optional<testsupport::TemporaryHome> home;
    std::optional<testsupport::HangReport> hangReport;
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        home.emplace();
        hangReport.emplace();
    }
    const int status = RUN_ALL_TESTS();
    if (const std::string report = testsupport::gl_drivers_report(); !report.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], report.c_str());
        return kFailedRun;
    }
    return status;
}
