// The whole log buffer of the device library's instance with its writer thread: first inserts,
// shutdown racing inserters, unbuffered writes, memory mode, the line sink and DumpLog. Each case
// runs in a process of its own, since shutdown is final.

#include <algorithm>
#include <barrier>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "LogLines.h"
#include "devio/Source/Logging/LogBuffer.h"
#include "devio/Source/Logging/xLogFile.h"
#include "platform/syslog/SystemLog.h"
#include "support/Eventually.h"

namespace devio {
namespace {

// Threads of this process with the writer thread's name.
int writer_threads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "xlog_devio";
    }
    return count;
}

using testsupport::eventually;

std::vector<std::string> texts(const std::filesystem::path& file) {
    std::vector<std::string> result;
    for (const auto& line : xlogtest::read_lines(file)) {
        result.push_back(line.text);
    }
    return result;
}

// "m<t>-<i>": the text thread t inserts as its message i.
std::string message_text(int t, int i) {
    std::string text = "m";
    text.append(std::to_string(t)).append("-").append(std::to_string(i));
    return text;
}

// The log stays off; buffered messages go to this file.
std::filesystem::path open_plain_file() {
    std::filesystem::create_directories(xlogtest::log_folder());
    auto path = xlogtest::log_folder() / "plain.dblog";
    open_logfile(path.c_str());
    EXPECT_TRUE(xlog_file_is_open());
    return path;
}

TEST(LogBufferScenario, ConcurrentFirstInsertsMakeOneBufferAndOneWriter) {
    const auto path = open_plain_file();
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                const std::string text = message_text(t, i);
                EXPECT_TRUE(LogBuffer::insert(1, 2, 3, 2, "t", "F", text.c_str(), text.size()));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(writer_threads(), 1);
    {
        std::lock_guard lock(LogBuffer::g()._mutex);
        EXPECT_TRUE(LogBuffer::g()._buffers.empty());
    }
    auto current = LogBuffer::g()._current.load();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->slot_count(), LogBuffer::kDefaultSlots);

    LogBuffer::shutdown();
    EXPECT_EQ(LogBuffer::g()._messages, 0u);
    EXPECT_EQ(texts(path).size(), static_cast<size_t>(kThreads * kEach));
}

TEST(LogBufferScenario, ShutdownRacingInsertersLeavesEveryLineOnce) {
    const auto path = open_plain_file();
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::atomic<int> inserted{0};
    std::vector<std::vector<bool>> accepted(kThreads, std::vector<bool>(kEach));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = message_text(t, i);
                accepted[t][i] = LogBuffer::insert(1, 2, 3, 2, "t", "F", text.c_str(), text.size());
                ++inserted;
            }
        });
    }
    while (inserted < kThreads * kEach / 2) {
        std::this_thread::yield();
    }
    LogBuffer::shutdown();
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(LogBuffer::g()._messages, 0u);

    std::map<std::string, int> seen;
    for (const std::string& text : texts(path)) {
        ++seen[text];
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string text = "F m" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(seen[text], accepted[t][i] ? 1 : 0) << text;
        }
    }
}

TEST(LogBufferScenario, UnbufferedLineIsWrittenByTheCallingThread) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {});
    EnableLogging(true);
    XLogUnbuffer();
    pid_t tracer = 0;
    std::thread thread([&] {
        tracer = gettid();
        DEVIO_TRACE("Device", 2, "from %s", "a thread");
    });
    thread.join();
    // Nothing to wait for: the line is in the file once the call returns.
    auto lines = xlogtest::instance_lines("devio");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().text.ends_with("from a thread"));
    char origin[32];
    std::snprintf(origin, sizeof origin, "<%05d>.devio.", static_cast<int>(tracer));
    EXPECT_TRUE(lines.back().origin.starts_with(origin)) << lines.back().origin;
    EXPECT_EQ(writer_threads(), 0);
    EXPECT_FALSE(LogBuffer::g()._current.load());
}

TEST(LogBufferScenario, DumpLogAnswersByOutputMode) {
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", "<integer>8</integer>"}});
    EnableLogging(true);
    XLogUnbuffer();
    struct Case {
        unsigned mode;
        const char* path;
        unsigned result;
    };
    const auto writable = xlogtest::log_folder() / "dump.dblog";
    std::filesystem::create_directories(xlogtest::log_folder());
    const Case cases[] = {
        {XLOG_OUTPUT_FILE | XLOG_OUTPUT_MEMORY, writable.c_str(), 1},
        {XLOG_OUTPUT_CONSOLE, writable.c_str(), 2},
        {XLOG_OUTPUT_MEMORY, "/nonexistent/folder/dump.dblog", 3},
        {XLOG_OUTPUT_MEMORY, writable.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetTraceOutput(c.mode);
        EXPECT_EQ(DumpLog(c.path), c.result);
        EXPECT_FALSE(xlog_file_is_open() && c.mode == XLOG_OUTPUT_MEMORY);
    }
}

// In memory mode the lines reach the dump file only when the stream is flushed and closed: a file
// that takes nothing is reported, never called done.
TEST(LogBufferScenario, DumpLogReportsAFileThatCannotBeWritten) {
    xlogtest::write_plist(
        xlogtest::xlog_plist(),
        {{"com.kestrane.devio.loggingOutput", xlogtest::integer(XLOG_OUTPUT_MEMORY | XLOG_OUTPUT_CONSOLE)}});
    EnableLogging(true);
    DEVIO_TRACE("Device", 2, "kept in memory");
    platform::SystemLogCapture capture;
    EXPECT_EQ(DumpLog("/dev/full"), 4u);
    EXPECT_FALSE(xlog_file_is_open());
    const auto lines = capture.lines();
    const auto said = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(said("ERROR - LogFpErrorAndClose fflush failed in DumpLog, errno=28\n"));
    EXPECT_TRUE(said("ERROR - DumpLog could not write dump file /dev/full\n"));
    EXPECT_FALSE(said("INFO - DumpLog finished dumping log to /dev/full\n"));
}

// While it lives, new threads of this process cannot be started (their stack cannot be had).
class ThreadsRefused {
public:
    ThreadsRefused() {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        constexpr size_t kUnmappableStack = size_t{1} << 46;
        pthread_attr_setstacksize(&huge, kUnmappableStack);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsRefused() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    ThreadsRefused(const ThreadsRefused&) = delete;
    ThreadsRefused& operator=(const ThreadsRefused&) = delete;

private:
    pthread_attr_t m_saved;
};

TEST(LogBufferScenario, ShutdownWritesWhatNoWriterThreadCouldTake) {
    const auto path = open_plain_file();
    std::vector<std::string> expected;
    {
        ThreadsRefused refused;
        for (int i = 0; i < 20; ++i) {
            const std::string text = std::string("m").append(std::to_string(i));
            EXPECT_TRUE(LogBuffer::insert(1, 2, 3, 2, "t", "F", text.c_str(), text.size()));
            expected.push_back("F " + text);
        }
    }
    ASSERT_EQ(writer_threads(), 0);
    ASSERT_EQ(LogBuffer::g()._messages, expected.size());
    LogBuffer::shutdown();
    EXPECT_EQ(LogBuffer::g()._messages, 0u);
    EXPECT_EQ(texts(path), expected);
}

// Memory mode keeps the start of the log and the newest buffers; the second oldest is dropped and
// DumpLog says how much is missing, where it is missing.
TEST(LogBufferScenario, MemoryModeDropsTheSecondOldestBuffer) {
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", "<integer>8</integer>"}});
    EnableLogging(true);
    LogBuffer::Globals& globals = LogBuffer::g();
    int next = 0;
    // A line refused while the buffer is being replaced is offered again, so that only the
    // dropped buffer leaves a gap in the numbers.
    auto trace = [&] {
        while (!xTrace2a("Device", 2, "void Device::run()", "m%d", next)) {
            std::this_thread::yield();
        }
        ++next;
    };
    trace(); // initialises: header and first buffer
    auto replaced = [&] {
        std::lock_guard lock(globals._mutex);
        return globals._buffers.size();
    };
    // A buffer holds at most 12,500 lines, so each step needs fewer lines than this.
    constexpr int kLinesPerStep = 20000;
    for (size_t expected = 1; expected <= 4; ++expected) {
        for (int i = 0; i < kLinesPerStep && replaced() != expected; ++i) {
            trace();
        }
        ASSERT_TRUE(eventually([&] { return replaced() == expected; }, trace))
            << expected << " replaced buffers";
    }
    // The fifth replaced buffer makes the second oldest go.
    for (int i = 0; i < kLinesPerStep && globals._discarded == 0; ++i) {
        trace();
    }
    ASSERT_TRUE(eventually([&] { return globals._discarded != 0; }, trace));
    EXPECT_EQ(replaced(), 4u);
    const std::uint64_t discarded = globals._discarded;
    ASSERT_GT(discarded, 9000u);

    const auto first = xlogtest::log_folder() / "first.dblog";
    const auto second = xlogtest::log_folder() / "second.dblog";
    std::filesystem::create_directories(xlogtest::log_folder());
    ASSERT_EQ(DumpLog(first.c_str()), 0u);
    ASSERT_EQ(DumpLog(second.c_str()), 0u);

    const auto dumped = texts(first);
    constexpr std::string_view kMessage = "Device::run m";
    auto is_message = [&](const std::string& text) { return text.starts_with(kMessage); };
    std::vector<int> numbers;
    size_t noticeAt = 0;
    size_t firstAfterGap = 0;
    for (size_t i = 0; i < dumped.size(); ++i) {
        if (is_message(dumped[i])) {
            const int number = std::stoi(dumped[i].substr(kMessage.size()));
            if (!numbers.empty() && number != numbers.back() + 1 && firstAfterGap == 0) {
                firstAfterGap = i;
            }
            numbers.push_back(number);
        } else if (dumped[i] ==
                   "LogBuffer::dump_messages discarded " + std::to_string(discarded) + " log entries") {
            noticeAt = i;
        }
    }
    ASSERT_NE(noticeAt, 0u);
    ASSERT_NE(firstAfterGap, 0u);
    EXPECT_LT(noticeAt, firstAfterGap);
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), next - 1);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    // One gap only, no larger than what was counted as discarded.
    EXPECT_LE(static_cast<std::uint64_t>(next) - numbers.size(), discarded);

    // The second dump writes the same messages again.
    std::vector<std::string> again;
    for (const std::string& text : texts(second)) {
        if (is_message(text)) {
            again.push_back(text);
        }
    }
    std::vector<std::string> once;
    for (const std::string& text : dumped) {
        if (is_message(text)) {
            once.push_back(text);
        }
    }
    EXPECT_EQ(again, once);
}

// In memory mode a trace call neither locks nor allocates: a nearly full buffer is replaced by the
// writer thread, which the call only wakes. The replacement's own line names the thread that made it.
TEST(LogBufferScenario, MemoryModeLeavesTheReplacementToTheWriterThread) {
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", "<integer>8</integer>"}});
    EnableLogging(true);
    LogBuffer::Globals& globals = LogBuffer::g();
    auto replaced = [&] {
        std::lock_guard lock(globals._mutex);
        return !globals._buffers.empty();
    };
    auto trace = [] {
        while (!xTrace2a("Device", 2, "void Device::run()", "filling")) {
            std::this_thread::yield(); // refused until the writer thread has made room
        }
    };
    // A buffer holds at most 12,500 lines.
    constexpr int kMostLines = 20000;
    for (int i = 0; i < kMostLines && !replaced(); ++i) {
        trace();
    }
    ASSERT_TRUE(eventually(replaced, trace));

    const auto dump = xlogtest::log_folder() / "dump.dblog";
    std::filesystem::create_directories(xlogtest::log_folder());
    ASSERT_EQ(DumpLog(dump.c_str()), 0u);
    char caller[32];
    std::snprintf(caller, sizeof caller, "<%05d>.", static_cast<int>(::gettid()));
    int replacements = 0;
    for (const auto& line : xlogtest::read_lines(dump)) {
        if (line.text.find("xLog enlarged buffer from 12500/1250000 to 12500/1250000") != std::string::npos) {
            ++replacements;
            EXPECT_FALSE(line.origin.starts_with(caller)) << line.origin;
        }
    }
    EXPECT_GE(replacements, 1);
}

// A line sink takes every line as the file has it, also those the in-memory log refused or let go;
// with the buffers at a quarter of their size the log turns over four times as soon.
TEST(LogBufferScenario, LineSinkTakesEveryLineWhateverTheMemoryLogKeeps) {
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", xlogtest::integer(XLOG_OUTPUT_MEMORY)}});
    constexpr unsigned kDivisor = 4;
    SetBufferSizeDivisor(kDivisor);
    struct Taken {
        std::mutex mutex;
        std::vector<std::string> lines; // guarded by mutex
    };
    const auto taken = std::make_shared<Taken>();
    SetLineSink([taken](std::string_view line) {
        std::lock_guard lock(taken->mutex);
        taken->lines.emplace_back(line);
    });
    EnableLogging(true);
    LogBuffer::Globals& globals = LogBuffer::g();
    int next = 0;
    // Each number is traced once, also when the buffer refuses it.
    auto trace = [&] { xTrace2a("Device", 2, "void Device::run()", "m%d", next++); };
    trace(); // initialises: header and first buffer
    const auto first = globals._current.load();
    EXPECT_EQ(first->slot_count(), LogBuffer::kDefaultSlots / kDivisor);
    EXPECT_EQ(first->text_size(), LogBuffer::kDefaultTextBytes / kDivisor);
    // The memory log drops a buffer once six are made; each holds at most 3,125 lines.
    constexpr int kLinesPerLook = 1000;
    ASSERT_TRUE(eventually([&] { return globals._discarded != 0; },
                           [&] {
                               for (int i = 0; i < kLinesPerLook; ++i) {
                                   trace();
                               }
                           }));
    // Offered until the buffer takes it, so that the dump holds it too.
    while (!xTrace2a("Device", 2, "void Device::run()", "-api- last\nline")) {
        std::this_thread::yield();
    }
    SetLineSink({});
    DEVIO_TRACE("Device", 2, "after the sink");

    std::vector<std::string> lines;
    {
        std::lock_guard lock(taken->mutex);
        lines = taken->lines;
    }
    std::vector<int> numbers;
    constexpr std::string_view kMessage = "\tDevice::run m";
    for (const std::string& line : lines) {
        if (const auto at = line.find(kMessage); at != std::string::npos) {
            numbers.push_back(std::stoi(line.substr(at + kMessage.size())));
        }
        EXPECT_EQ(line.find("after the sink"), std::string::npos);
    }
    std::vector<int> every(static_cast<size_t>(next));
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(numbers, every);

    const auto dump = xlogtest::log_folder() / "dump.dblog";
    std::filesystem::create_directories(xlogtest::log_folder());
    ASSERT_EQ(DumpLog(dump.c_str()), 0u);
    std::vector<std::string> dumped;
    std::ifstream in(dump);
    for (std::string line; std::getline(in, line);) {
        dumped.push_back(line + "\n");
    }
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> last(lines.end() - 2, lines.end());
    EXPECT_NE(std::search(dumped.begin(), dumped.end(), last.begin(), last.end()), dumped.end())
        << last[0] << last[1];
}

TEST(LogBufferScenario, FileClosedAndReopenedWhileOtherThreadsWrite) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {});
    EnableLogging(true);
    XLogUnbuffer();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            while (!stop) {
                EXPECT_TRUE(xTrace2a("Device", 2, "void Device::run()", "busy"));
            }
        });
    }
    // Switching the file bit off closes the file under the writers; switching it on opens one.
    for (int i = 0; i < 50; ++i) {
        SetTraceOutput(XLOG_OUTPUT_MEMORY);
        SetTraceOutput(XLOG_OUTPUT_FILE);
    }
    stop = true;
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_TRUE(xlog_file_is_open());
    DEVIO_TRACE("Device", 2, "last line");
    bool found = false;
    for (const auto& file : xlogtest::log_files("devio")) {
        const auto lines = texts(file);
        found = found || (!lines.empty() && lines.back().ends_with("TestBody last line"));
    }
    EXPECT_TRUE(found);
}

TEST(LogBufferScenario, TagFilterReleasedWhileOtherThreadsFilter) {
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", "<integer>2</integer>"}});
    EnableLogging(true);
    platform::SystemLogCapture capture;
    std::atomic<bool> stop{false};
    std::vector<std::thread> tracers;
    for (const char* tag : {"api", "hid", "Device"}) {
        tracers.emplace_back([&, tag] {
            while (!stop) {
                xTrace2a(tag, 3, "void Device::run()", "x");
                xTrace2a("Device", 3, "void Device::run()", "-hid- x");
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        std::vector<std::string> tags{"api"};
        includeOnlyTags(tags);
        disableTagFiltering();
    }
    stop = true;
    for (auto& tracer : tracers) {
        tracer.join();
    }
    EXPECT_FALSE(capture.lines().empty());
}

} // namespace
} // namespace devio
