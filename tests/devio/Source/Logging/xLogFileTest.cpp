// The log file of the device library's instance: its name and path limit, header, columns, line
// splitting, appending, closing after a write error and at exit, and the purge of old files.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "LogLines.h"
#include "devio/Source/Logging/XLogPlatformSpecific.h"
#include "devio/Source/Logging/xLogFile.h"
#include "devio/Source/Logging/xLogInstance.h"
#include "platform/syslog/SystemLog.h"
#include "support/Pattern.h"

namespace devio {
namespace xlog_file_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kFunction = "void Device::open()";

using testsupport::full_match;
using xlogtest::integer;

std::string procname() {
    char name[20];
    char full[300];
    XLogPlatformSpecific::getProcessName(full, sizeof full);
    sanitizeProcessName(full, name, sizeof name);
    return name;
}

// Switches the instance on as the application does (file only), straight to the file.
void start_unbuffered(Entries entries = {}) {
    xlogtest::write_plist(xlogtest::xlog_plist(), entries);
    EnableLogging(true);
    XLogUnbuffer();
}

std::string padded(const std::string& tag) {
    return tag + std::string(tag.size() < 20 ? 20 - tag.size() : 0, ' ');
}

TEST(LogFile, NameHeaderAndColumns) {
    start_unbuffered();
    xTrace2a("Device", 2, kFunction, "pid=0x%x", 0x1234);

    auto files = xlogtest::log_files("devio");
    ASSERT_EQ(files.size(), 1u);
    const std::string name = procname();
    EXPECT_TRUE(full_match(files[0].filename().string(),
                           "xlog_\\d{8}_\\d{6}_" + std::to_string(getpid()) + "_" + name + "_devio\\.dblog"))
        << files[0];
    EXPECT_TRUE(xlogtest::log_files("dfu").empty());

    auto lines = xlogtest::read_lines(files[0]);
    ASSERT_GE(lines.size(), 8u);
    const std::vector<std::string> header = {
        "xlog_info ----------------------------------------",
        "", // the date
        "xlog_info procname=" + name + " namespace=devio logginglevel=1 loggingoutput=4 fileLevel=4",
        "xlog_info defaultEnabled=0, defaultOutput=6, defaultLevel=1, defaultFileLevel=4",
        "", // exe=, the name before sanitising
        "xlog_info tags= -*",
        "open_logfile logfile=" + RedactUsername(files[0].string()),
    };
    for (size_t i = 0; i < header.size(); ++i) {
        if (!header[i].empty()) {
            EXPECT_EQ(lines[i].text, header[i]) << "line " << i;
        }
    }
    EXPECT_EQ(lines[4].text, "xlog_info exe=" + std::string(program_invocation_short_name));
    EXPECT_TRUE(
        xlogtest::has_text(lines, "XLogPlatformSpecific::purgeOldLogFiles Keeping 0 day old log file " +
                                      RedactUsername(files[0].string())));
    EXPECT_TRUE(xlogtest::has_text(lines, "disableTagFiltering all tags enabled"));

    const xlogtest::FileLine& last = lines.back();
    EXPECT_EQ(last.text, "Device::open pid=0x1234");
    EXPECT_EQ(last.tag, padded("-Device-"));
    EXPECT_EQ(last.level, "2");
    EXPECT_EQ(last.pid, std::to_string(getpid()));
    EXPECT_TRUE(full_match(last.origin, "<\\d{5,}>\\.devio\\." + name)) << last.origin;
    EXPECT_TRUE(full_match(last.monotonic, "\\d+\\.\\d{6}")) << last.monotonic;
    EXPECT_TRUE(full_match(last.localTime, "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))
        << last.localTime;
}

TEST(LogFile, MessagesBecomeOneLinePerTextLine) {
    start_unbuffered();
    struct Case {
        const char* tag;
        const char* function;
        const char* format;
        std::vector<std::pair<std::string, std::string>> lines; // tag column, text column
    };
    const Case cases[] = {
        {"Device",
         kFunction,
         "first\nsecond\n",
         {{"-Device-", "Device::open first"}, {"-Device-", "> second"}}},
        {"Device",
         kFunction,
         "a\n\nb",
         {{"-Device-", "Device::open a"}, {"-Device-", "> "}, {"-Device-", "> b"}}},
        {"Device", kFunction, "-api- pid=0x12", {{"-api-", "Device::open pid=0x12"}}},
        {"Device", kFunction, "Device::open trimmed", {{"-Device-", "Device::open trimmed"}}},
        {"Device", kFunction, "open trimmed", {{"-Device-", "Device::open trimmed"}}},
        {"AVeryLongTagNameIndeedLonger",
         kFunction,
         "x",
         {{"-AVeryLongTagNameIndeedLonger-", "Device::open x"}}},
        {"Device", "", "no\nname", {{"-Device-", " no"}, {"-Device-", " name"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const size_t before = xlogtest::instance_lines("devio").size();
        xTrace2a(c.tag, 2, c.function, "%s", c.format);
        auto lines = xlogtest::instance_lines("devio");
        ASSERT_EQ(lines.size(), before + c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[before + i].tag, padded(c.lines[i].first));
            EXPECT_EQ(lines[before + i].text, c.lines[i].second);
        }
    }
}

TEST(LogFile, OverlongLineIsCutAndStillEndsTheLine) {
    start_unbuffered();
    xTrace2a("Device", 2, kFunction, "%s", std::string(1200, 'y').c_str());
    xTrace2a("Device", 2, kFunction, "after");
    auto lines = xlogtest::instance_lines("devio");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].text.ends_with("y (truncated)"));
    EXPECT_EQ(lines.back().text, "Device::open after");
}

TEST(LogFile, ProcessNameIsMadeSafeForFileNames) {
    struct Case {
        const char* source;
        const char* name;
    };
    const Case cases[] = {
        {"My App", "MyApp"},
        {"tool-2.beta", "tool2"},
        {"/Applications/x/Runner", "Runner"},
        {"Runner App.2", "RunnerApp"},
        {"C:\\bin\\tool", "tool"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        char name[20] = "stale";
        sanitizeProcessName(c.source, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(LogFile, WriteErrorClosesTheFileAndIsReportedElsewhere) {
    start_unbuffered({{"com.kestrane.devio.loggingOutput", integer(XLOG_OUTPUT_FILE | XLOG_OUTPUT_CONSOLE)}});
    xTrace2a(nullptr, 2, kFunction, "initialise");
    xlog_close_file();
    platform::SystemLogCapture capture;
    // The header's first line already fails to reach the disk.
    open_logfile("/dev/full");
    EXPECT_FALSE(xlog_file_is_open());
    auto lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR - LogFpErrorAndClose fflush failed in insert, errno=28\n"),
              1);
    // Later messages reach no file and do not fail.
    EXPECT_TRUE(xTrace2a(nullptr, 0, kFunction, "after"));
    EXPECT_FALSE(xlog_file_is_open());
}

TEST(LogFile, SecondOpeningKeepsTheOpenFile) {
    start_unbuffered();
    xTrace2a(nullptr, 2, kFunction, "initialise");
    open_logfile(nullptr);
    auto lines = xlogtest::instance_lines("devio");
    EXPECT_EQ(lines.back().text, "open_logfile Logfile already open, not reopening");
    EXPECT_EQ(lines.back().level, "0");
}

// An absolute folder below the home folder whose path is exactly length characters long.
std::filesystem::path folder_of_length(size_t length) {
    std::string path = getenv("HOME");
    while (path.size() < length) {
        constexpr size_t kLongestName = 100;
        path += '/';
        path.append(std::min(kLongestName, length - path.size()), 'd');
    }
    return path;
}

// Log paths are limited to 300 bytes. A path that does not fit is refused, never cut: a cut name
// could be shared by both instances, or by an earlier run.
TEST(LogFile, PathThatDoesNotFitOpensNothing) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {{"com.kestrane.devio.loggingOutput",
                                                    integer(XLOG_OUTPUT_FILE | XLOG_OUTPUT_CONSOLE)}});
    struct Case {
        const char* what;
        size_t stateLength; // the log folder adds 15 characters: "/xlog_kestrane/"
    };
    const Case cases[] = {
        {"the folder fits, the file name does not", 270},
        {"the folder does not fit", 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto state = folder_of_length(c.stateLength);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        EnableLogging(true);
        platform::SystemLogCapture capture;
        XLogUnbuffer(); // its first line opens the file
        const auto lines = capture.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "getLogPath failed"), lines.end());
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "ERROR - open_logfile Could not get path for log files\n"),
            lines.end());
        EXPECT_FALSE(xlog_file_is_open());
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(state, error)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
}

// Appending: the lines already in a file stay when it is opened again, whether by the same name
// in the same second after switching the file off and on, or by a path given again.
TEST(LogFile, OpeningAnExistingFileKeepsItsLines) {
    start_unbuffered();
    xTrace2a(nullptr, 2, kFunction, "before switching off");
    SetTraceOutput(XLOG_OUTPUT_CONSOLE);
    SetTraceOutput(XLOG_OUTPUT_FILE);
    xTrace2a(nullptr, 2, kFunction, "after switching on");
    size_t before = 0;
    size_t after = 0;
    for (const auto& file : xlogtest::log_files("devio")) {
        const auto lines = xlogtest::read_lines(file);
        before += xlogtest::has_text(lines, "Device::open before switching off");
        after += xlogtest::has_text(lines, "Device::open after switching on");
    }
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 1u);

    const auto given = xlogtest::log_folder() / "given.dblog";
    std::ofstream(given) << "earlier line\n";
    xlog_close_file();
    open_logfile(given.c_str());
    xlog_close_file();
    std::ifstream in(given);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "earlier line");
    std::string header;
    std::getline(in, header);
    EXPECT_NE(header.find("xlog_info ----------------------------------------"), std::string::npos);
}

// The child's part: threads trace for ever, and the process exits under them (as when main
// returns while they still work).
[[noreturn]] void exit_while_threads_trace(int threads) {
    EnableLogging(true);
    XLogUnbuffer();
    static std::atomic<int> running{0};
    for (int t = 0; t < threads; ++t) {
        std::thread([t] {
            constexpr long kRunningAfter = 50;
            for (long i = 0;; ++i) {
                xTrace2a("Exit", 2, kFunction, "t%d %ld", t, i);
                if (i == kRunningAfter) {
                    ++running;
                }
            }
        }).detach();
    }
    while (running < threads) {
        std::this_thread::yield();
    }
    std::exit(0);
}

// The exit steps close the file under its lock, so the C library's own flush at exit, which takes
// no lock, cannot tear or repeat a line that another thread is writing.
TEST(LogFile, ExitWhileThreadsTraceLeavesEveryLineWholeAndOnce) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {});
    constexpr int kThreads = 4;
    // Without the lock a quarter to a half of the runs tore or repeated a line.
    constexpr size_t kRuns = 12;
    // Each run is this program started afresh: a child forked from this process, which has threads
    // of its own, could inherit a lock (the sanitizer's allocator's) that one of them held, and
    // hang at its first allocation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EXIT(exit_while_threads_trace(kThreads), testing::ExitedWithCode(0), "");
    }
    const auto files = xlogtest::log_files("devio");
    ASSERT_EQ(files.size(), kRuns);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(content.ends_with('\n'));
        std::vector<long> last(kThreads, -1);
        constexpr std::string_view kTraced = "Device::open t";
        for (const auto& line : xlogtest::read_lines(file)) {
            if (!line.text.starts_with(kTraced)) {
                continue;
            }
            int thread = -1;
            long number = -1;
            ASSERT_EQ(std::sscanf(line.text.c_str() + kTraced.size(), "%d %ld", &thread, &number), 2)
                << line.text;
            ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.text;
            EXPECT_EQ(number, last[thread] + 1) << line.text;
            last[thread] = number;
        }
    }
}

class LogPurge : public testing::Test {
protected:
    using Clock = std::filesystem::file_time_type::clock;

    void SetUp() override {
        xlogtest::write_plist(xlogtest::xlog_plist(),
                              {{"com.kestrane.devio.loggingOutput", integer(XLOG_OUTPUT_CONSOLE)},
                               {"com.kestrane.devio.loggingLevel", integer(4)},
                               {"com.kestrane.devio.logTagLevel", integer(4)}});
        EnableLogging(true);
        platform::SystemLogCapture header;
        xTrace2a(nullptr, 99, "initialise", "x");
        char path[300];
        ASSERT_TRUE(XLogPlatformSpecific::getLogPath(path, sizeof path));
        // Long before the clock's now, so that only the newest file of the group can decide.
        m_newest = Clock::now() - std::chrono::hours(24 * 100);
    }

    std::filesystem::path make(const std::string& name, std::chrono::minutes olderThanNewest) {
        auto path = xlogtest::log_folder() / name;
        std::ofstream(path) << "x";
        std::filesystem::last_write_time(path, m_newest - olderThanNewest);
        return path;
    }

    Clock::time_point m_newest;
};

TEST_F(LogPurge, AgeIsMeasuredFromTheNewestFileOfTheGroup) {
    using std::chrono::hours;
    using std::chrono::minutes;
    auto newest = make("xlog_20260101_000000_1_proc_devio.dblog", minutes(0));
    auto kept = make("xlog_20260101_000000_2_proc_devio.dblog", hours(6 * 24 + 23));
    auto purged = make("xlog_20260101_000000_3_proc_devio.dblog", hours(7 * 24));
    auto otherProcess = make("xlog_20260101_000000_4_other_devio.dblog", hours(30 * 24));
    auto otherInstance = make("xlog_20260101_000000_5_proc_dfu.dblog", hours(30 * 24));
    auto similarName = make("xlog_20260101_000000_6_xproc_devio.dblog", hours(30 * 24));
    auto notALog = make("old_proc_devio.dblog", hours(30 * 24));
    std::filesystem::create_directory(xlogtest::log_folder() / "xlog_sub_proc_devio.dblog");

    platform::SystemLogCapture capture;
    XLogPlatformSpecific::purgeOldLogFiles("proc", "devio");

    for (const auto& path : {newest, kept, otherProcess, otherInstance, similarName, notALog}) {
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(purged));
    EXPECT_TRUE(std::filesystem::exists(xlogtest::log_folder() / "xlog_sub_proc_devio.dblog"));

    auto lines = capture.lines();
    auto said = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::string prefix = "VERBOSE - XLogPlatformSpecific::purgeOldLogFiles ";
    EXPECT_TRUE(said(prefix + "Keeping 0 day old log file " + RedactUsername(newest.string()) + "\n"));
    EXPECT_TRUE(said(prefix + "Keeping 6 day old log file " + RedactUsername(kept.string()) + "\n"));
    EXPECT_TRUE(said(prefix + "Purging 7 day old log file " + RedactUsername(purged.string()) + "\n"));
    EXPECT_EQ(lines.size(), 3u);
}

} // namespace xlog_file_test
} // namespace devio
