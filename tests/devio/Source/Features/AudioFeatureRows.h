#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"
#include "devio/Source/Logging/xLog.h"
#include "support/DevioTraceCapture.h"

// The tables of the headset audio feature tests: the racing features' rows, each with the trace
// line it must leave.
namespace audiotest {

using namespace racingtest;

inline constexpr unsigned kInfoLevel = 2;

// A row and its trace message, written `times` times; empty: no line of the row's class at all.
struct TracedRow {
    Row row;
    std::string trace;
    std::size_t times = 1;
};

// The log writes a message that starts with its function's name as that name, a space and the
// rest: "C::f(x = 1)" becomes "C::f (x = 1)".
inline std::string as_logged(const std::string& message) {
    const auto open = message.find('(');
    return open == std::string::npos ? message : message.substr(0, open) + " " + message.substr(open);
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class AudioFeatureTest : public RacingFeatureTest {
protected:
    // Runs the rows with tracing on; each writes its own message, or no line tagged `tag`.
    void runTraced(const std::string& tag, const std::vector<TracedRow>& rows) {
        testsupport::DevioTraceCapture capture(kInfoLevel);
        const std::string tagged = "-" + tag + "-";
        for (const auto& traced : rows) {
            SCOPED_TRACE(traced.row.what);
            const std::string line = as_logged(traced.trace);
            const std::string before = capture.text();
            run({traced.row});
            const std::string after = capture.text();
            const std::size_t times = traced.trace.empty() ? 0 : traced.times;
            EXPECT_EQ(occurrences(after, tagged) - occurrences(before, tagged), times);
            if (times != 0) {
                EXPECT_EQ(occurrences(after, line) - occurrences(before, line), times) << line;
            }
        }
    }

    // Runs the rows with tracing off: the same results, and no line of `tag` is written. The lines
    // are captured from before the rows on, under settings that would switch the log back on at
    // the first trace call that got past the code's own GetLoggingEnabled().
    void runUntraced(const std::string& tag, const std::vector<TracedRow>& rows) {
        testsupport::DevioTraceCapture capture(kInfoLevel);
        const std::string tagged = "-" + tag + "-";
        const std::size_t before = occurrences(capture.text(), tagged);
        capture.switchOff();
        for (const auto& traced : rows) {
            SCOPED_TRACE(traced.row.what);
            run({traced.row});
        }
        EXPECT_FALSE(devio::GetLoggingEnabled()) << "a trace call was made while tracing was off";
        capture.switchOn();
        EXPECT_EQ(occurrences(capture.text(), tagged), before);
    }
};

} // namespace audiotest
