// One log buffer's rings on small buffers: placement, wrap-around, refusal, replacement, and the
// void records left by inserters that raced with a buffer being dropped.

#include <gtest/gtest.h>
#include <string>

#include "LogLines.h"
#include "devio/Source/Logging/LogBuffer.h"
#include "devio/Source/Logging/xLogFile.h"
#include "platform/syslog/SystemLog.h"

namespace devio {
namespace log_buffer_test {

using Placed = LogBuffer::Placed;
using Take = LogBuffer::Take;

// A message whose packed size ("-t-", "F", text and terminators) is exactly need bytes.
Placed put(LogBuffer& buffer, size_t need, char fill = 'a') {
    // Seven bytes of the packed size are overhead, so need 37 gives a 30-character text, which is
    // why the expected lines hold 30 fill characters; need must be at least 7.
    const std::string text(need - 7, fill);
    return buffer.insert_nonstatic(1, 2, 3, 2, "t", "F", text.c_str(),
                                   static_cast<std::uint32_t>(text.size()));
}

// SetUp opens a plain log file, so every message a test takes out of a buffer lands in m_path, and
// written() reads it back as texts.
class LogBufferRing : public testing::Test {
protected:
    void SetUp() override {
        // Messages taken out go to this file; the log itself stays off.
        std::filesystem::create_directories(xlogtest::log_folder());
        open_logfile(m_path.c_str());
        ASSERT_TRUE(xlog_file_is_open());
    }

    std::vector<std::string> written() {
        // Flushing first matters because read_lines drops a last line that has no newline yet.
        xlog_output_flush("test");
        std::vector<std::string> texts;
        for (const auto& line : xlogtest::read_lines(m_path)) {
            texts.push_back(line.text);
        }
        return texts;
    }

    std::filesystem::path m_path = xlogtest::log_folder() / "ring.dblog";
};

TEST_F(LogBufferRing, WrapsAroundAndSkipsTheArenaTail) {
    // Four slots and a 150-byte arena, so four 37-byte records fill 148 bytes and leave a 2-byte
    // tail.
    LogBuffer buffer(4, 150);
    std::vector<std::string> expected;
    // Offsets 0, 37, 74, 111 fit; at 148 only 2 bytes are left, so the fifth text goes to 0.
    const std::uint32_t usedAfterInsert[] = {37, 37, 37, 37, 39, 37};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const char fill = static_cast<char>('a' + i);
        ASSERT_EQ(put(buffer, 37, fill), Placed::Stored);
        EXPECT_EQ(buffer.used_slots(), 1u);
        // Skipped tail bytes count as used, so the fifth insert at offset 0 reports 37 + 2 = 39,
        // and the sixth is back to 37.
        EXPECT_EQ(buffer.used_bytes(), usedAfterInsert[i]);
        EXPECT_EQ(LogBuffer::g()._messages, 1u);
        // One insert and one take per round keep one slot in use and bring the shared message
        // counter back to 0 each time.
        EXPECT_EQ(buffer.take(true), Take::Taken);
        EXPECT_EQ(buffer.used_bytes(), 0u);
        EXPECT_EQ(LogBuffer::g()._messages, 0u);
        expected.push_back("F " + std::string(30, fill));
    }
    // All six records have been taken, so the ring reports Empty and the file holds the six texts
    // in insertion order.
    EXPECT_EQ(buffer.take(true), Take::Empty);
    EXPECT_EQ(written(), expected);
}

TEST_F(LogBufferRing, RefusesWhatWouldLeaveTooLittleFree) {
    struct Case {
        std::uint64_t slots;
        std::uint64_t bytes;
        size_t first;    // need of a message that is placed
        size_t second;   // need of the next one
        Placed expected; // for the second
    };
    const Case cases[] = {
        {3, 10000, 37, 37, Placed::Refused}, // two records must stay free
        {4, 10000, 37, 37, Placed::Stored},
        {10, 174, 37, 37, Placed::Refused}, // 37 + 37 + 100 >= 174
        {10, 175, 37, 37, Placed::Stored},
        {10, 1000, 37, 900, Placed::Refused}, // longer than the arena allows at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slots) + "/" + std::to_string(c.bytes));
        LogBuffer buffer(c.slots, c.bytes);
        // _overruns is a process-wide counter, so it is reset per case; a refused second message
        // must raise it by exactly one.
        LogBuffer::g()._overruns = 0;
        ASSERT_EQ(put(buffer, c.first), Placed::Stored);
        EXPECT_EQ(put(buffer, c.second), c.expected);
        EXPECT_EQ(LogBuffer::g()._overruns, c.expected == Placed::Refused ? 1u : 0u);
        // Draining each buffer brings the global message counter back down before the next case
        // builds its own buffer.
        while (buffer.take(false) != Take::Empty) {
        }
    }
}

TEST(LogBufferSizes, ConstructorRefusesSizesItCannotWorkWith) {
    struct Case {
        std::uint64_t slots;
        std::uint64_t bytes;
        bool accepted;
    };
    // The cases bracket the limits: 2 slots versus 3, and 105 bytes versus 106 with 3 slots.
    const Case cases[] = {
        {0, 0, false}, {2, 100000, false}, {3, 105, false}, {3, 106, true}, {12500, 1250000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slots) + "/" + std::to_string(c.bytes));
        if (c.accepted) {
            EXPECT_NO_THROW(LogBuffer(c.slots, c.bytes));
        } else {
            EXPECT_THROW(LogBuffer(c.slots, c.bytes), std::invalid_argument);
        }
    }
}

TEST(LogBufferSizes, NearlyFullCurrentBufferIsReplacedByALargerOne) {
    struct Case {
        const char* name;
        std::uint64_t slots;
        std::uint64_t bytes;
        size_t need;
        int messages;
        bool grow;
        std::uint32_t newSlots;
        std::uint32_t newBytes;
    };
    // In these cases, records running short (8 of 10) give 30 slots and 200000 bytes, and text
    // running short (800 of 1000 bytes) gives 200 slots and 3000 bytes. Passing false gives the
    // default 12500/1250000, and 7 of 10 records keep the buffer.
    const Case cases[] = {
        {"RecordsShort", 10, 100000, 37, 8, true, 30, 200000},
        {"TextShort", 100, 1000, 100, 8, true, 200, 3000},
        {"MemoryModeTakesADefaultBuffer", 10, 100000, 37, 8, false, 12500, 1250000},
        {"NotNearlyFull", 10, 100000, 37, 7, true, 10, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogBuffer::Globals& globals = LogBuffer::g();
        auto first = std::make_shared<LogBuffer>(c.slots, c.bytes);
        // The case's buffer becomes current, and the list of replaced buffers is cleared so its
        // size counts only this case's replacement.
        globals._current.store(first);
        globals._buffers.clear();
        for (int i = 0; i < c.messages; ++i) {
            ASSERT_EQ(put(*first, c.need), Placed::Stored);
        }
        auto current = LogBuffer::enlarge_buffer_if_necessary(c.grow);
        EXPECT_EQ(current->slot_count(), c.newSlots);
        EXPECT_EQ(current->text_size(), c.newBytes);
        // A replacement moves the old current buffer into _buffers; when the same buffer comes
        // back, nothing is added.
        EXPECT_EQ(globals._buffers.size(), current == first ? 0u : 1u);
    }
}

TEST_F(LogBufferRing, MessagesLeaveOldestBufferFirst) {
    LogBuffer::Globals& globals = LogBuffer::g();
    auto first = std::make_shared<LogBuffer>(10, 100000);
    globals._current.store(first);
    for (char fill : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}) {
        ASSERT_EQ(put(*first, 37, fill), Placed::Stored);
    }
    // The first pass finds the buffer nearly full and moves it aside.
    auto second = LogBuffer::enlarge_buffer_if_necessary(true);
    ASSERT_NE(second, first);
    ASSERT_EQ(put(*second, 37, 'i'), Placed::Stored);
    // Output starts with the replaced buffer and runs until the call returns false, so 'a'…'h'
    // must come out before 'i' from the new one.
    while (LogBuffer::output_from_oldest_buffer()) {
    }
    std::vector<std::string> expected;
    for (char fill : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}) {
        expected.push_back("F " + std::string(30, fill));
    }
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(globals._messages, 0u);
}

TEST(LogBufferRace, InserterIntoADroppedBufferLeavesAnUncountedVoidRecord) {
    LogBuffer buffer(8, 1000);
    ASSERT_EQ(put(buffer, 37), Placed::Stored);
    // After retire, an insert still takes a slot but gets Voided: it writes a void record that the
    // message counter does not include, so the counter stays at 1.
    buffer.retire();
    EXPECT_EQ(put(buffer, 37), Placed::Voided);
    EXPECT_EQ(LogBuffer::g()._messages, 1u);
    // The reader sees the real record, then the void one, then nothing, and only the real record
    // lowers the counter.
    EXPECT_EQ(buffer.take(false), Take::Taken);
    EXPECT_EQ(buffer.take(false), Take::Voided);
    EXPECT_EQ(buffer.take(false), Take::Empty);
    EXPECT_EQ(LogBuffer::g()._messages, 0u);
}

TEST(LogBufferOverruns, UnreportedLossIsKeptWhileLoggingIsOff) {
    LogBuffer::Globals& globals = LogBuffer::g();
    // With logging off, report_overruns leaves the lost count in place so it can be reported
    // later.
    globals._overruns = 3;
    LogBuffer::report_overruns();
    EXPECT_EQ(globals._overruns, 3u);

    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", "<integer>2</integer>"}});
    // Once logging is enabled, the pending count is written to the captured system log and reset
    // to zero.
    EnableLogging(true);
    platform::SystemLogCapture capture;
    LogBuffer::report_overruns();
    EXPECT_EQ(globals._overruns, 0u);
    auto lines = capture.lines();
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "ERROR - LogBuffer::report_overruns xLog overrun detected by reader, lost 3 messages around "
            "this time\n"),
        lines.end());
}

} // namespace log_buffer_test
} // namespace devio
