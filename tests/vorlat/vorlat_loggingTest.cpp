/*
 * Checks vorlat_logging's four level functions, which format printf-style text and pass it to a
 * per-level sink, plus an observer that sees each message. VorlatLogCapture records the level and
 * text each sink receives.
 */
#include "vorlat/vorlat_logging.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/VorlatFixture.h"

namespace vorlat_logging_test {

using kestr::vorlat::vorlat_logging;
using testsupport::VorlatLogCapture;

TEST(VorlatLogging, EachLevelReachesItsOwnSink) {
    VorlatLogCapture log;
    vorlat_logging::info("i %d\n", 1);
    vorlat_logging::debug("d %s\n", "x");
    vorlat_logging::warning("w\n");
    // The largest unsigned 64-bit value formatted with %llu shows that a variadic argument keeps
    // its full width.
    vorlat_logging::error("e %llu\n", 18446744073709551615ull);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, "info");
    EXPECT_EQ(lines[0].text, "i 1\n");
    EXPECT_EQ(lines[1].level, "debug");
    EXPECT_EQ(lines[1].text, "d x\n");
    EXPECT_EQ(lines[2].level, "warning");
    EXPECT_EQ(lines[3].level, "error");
    EXPECT_EQ(lines[3].text, "e 18446744073709551615\n");
}

TEST(VorlatLogging, LongMessageArrivesWhole) {
    VorlatLogCapture log;
    // A 5000-character message must arrive whole, with nothing cut.
    const std::string text(5000, 'q');
    vorlat_logging::info("%s\n", text.c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, text + "\n");
}

// The observer sees each message once, also at a level whose sink another owner replaced or left
// empty, and before that sink.
TEST(VorlatLogging, TheObserverSeesEveryMessageBeforeItsSink) {
    VorlatLogCapture log;
    std::vector<std::string> seen;
    vorlat_logging::set_log_observer([&](const std::string& text) {
        // Records how many lines the capture already held when the observer ran. The counts, 0 for
        // info and 1 for warning, show that the observer runs before the sink.
        seen.push_back(text + " (kept before: " + std::to_string(log.lines().size()) + ")");
    });
    // Empties the warning sink, so the warning reaches only the observer.
    vorlat_logging::set_log_warning(nullptr);
    vorlat_logging::info("i\n");
    vorlat_logging::warning("w\n");
    // With the observer removed, the error below reaches only its sink.
    vorlat_logging::set_log_observer(nullptr);
    vorlat_logging::error("e\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"i\n (kept before: 0)", "w\n (kept before: 1)"}));
    EXPECT_EQ(log.lines().size(), 2u) << "info and error; warning had no sink";
}

TEST(VorlatLogging, NoSinkIsHarmless) {
    vorlat_logging::set_log_error(nullptr);
    vorlat_logging::error("dropped %s %d\n", "text", 5);
    SUCCEED();
}

} // namespace vorlat_logging_test
