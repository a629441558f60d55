#include "vorlat/vorlat_logging.h"

#include <gtest/gtest.h>

#include "support/VorlatFixture.h"

namespace vorlat_logging_test {

using kestr::vorlat::vorlat_logging;
using testsupport::VorlatLogCapture;

TEST(VorlatLogging, EachLevelReachesItsOwnSink) {
    VorlatLogCapture log;
    vorlat_logging::info("i %d\n", 1);
    vorlat_logging::debug("d %s\n", "x");
    vorlat_logging::warning("w\n");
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
    const std::string text(5000, 'q');
    vorlat_logging::info("%s\n", text.c_str());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, text + "\n");
}

TEST(VorlatLogging, NoSinkIsHarmless) {
    vorlat_logging::set_log_error(nullptr);
    vorlat_logging::error("dropped %s %d\n", "text", 5);
    SUCCEED();
}

} // namespace vorlat_logging_test
