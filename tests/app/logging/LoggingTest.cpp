#include "app/logging/Logging.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/LogLines.h"
#include "devio/Source/Logging/xLog.h"
#include "platform/defaults/UserDefaults.h"

// This process links the switch, so its static initialiser has already switched both logs off and
// shut their buffers down before any test runs.
namespace {

using xlogtest::FileLine;

bool mentions(const std::vector<FileLine>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const FileLine& line) { return line.text.find(text) != std::string::npos; });
}

// The file opens with its header and carries what switching on wrote into it.
void expect_opened_by_the_switch(const std::vector<FileLine>& lines, const char* library) {
    SCOPED_TRACE(library);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().text.find("----------------------------------------"), std::string::npos);
    EXPECT_TRUE(mentions(lines, std::string("namespace=") + library));
    EXPECT_TRUE(mentions(lines, "logfile="));
    EXPECT_TRUE(mentions(lines, "already shut down"));
    EXPECT_TRUE(mentions(lines, "freeing tag info"));
    EXPECT_TRUE(mentions(lines, "all tags enabled"));
}

TEST(Logging, WithoutTheLogOptionNothingIsWritten) {
    dfu::Logging::enable(false);
    DFU_TRACE("Test", 0, "application line");
    DEVIO_TRACE("Test", 0, "library line");
    dfu::Logging::flush();
    EXPECT_FALSE(dfu::GetLoggingEnabled());
    EXPECT_FALSE(devio::GetLoggingEnabled());
    EXPECT_FALSE(std::filesystem::exists(xlogtest::log_folder()));
}

TEST(Logging, WithTheLogOptionBothLogsWriteStraightToTheirFilesLibraryFirst) {
    dfu::Logging::enable(true);
    const auto devio_lines = xlogtest::instance_lines("devio");
    const auto dfu_lines = xlogtest::instance_lines("dfu");
    expect_opened_by_the_switch(devio_lines, "devio");
    expect_opened_by_the_switch(dfu_lines, "dfu");
    ASSERT_FALSE(devio_lines.empty());
    ASSERT_FALSE(dfu_lines.empty());
    EXPECT_LT(std::stod(devio_lines.front().monotonic), std::stod(dfu_lines.front().monotonic));

    // No writer thread: a line is in the file as soon as the call returns, also after flushing and
    // switching on again.
    dfu::Logging::flush();
    dfu::Logging::flush();
    dfu::Logging::enable(true);
    DFU_TRACE("Test", 0, "application line");
    DEVIO_TRACE("Test", 0, "library line");
    EXPECT_TRUE(mentions(xlogtest::instance_lines("dfu"), "application line"));
    EXPECT_TRUE(mentions(xlogtest::instance_lines("devio"), "library line"));
}

TEST(Logging, LibraryLoggingSwitchedOffByTheUserLeavesOnlyTheApplicationsFile) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {{"com.kestrane.devio.logging", "<false/>"}});
    dfu::Logging::enable(true);
    EXPECT_EQ(xlogtest::log_files("dfu").size(), 1u);
    EXPECT_TRUE(xlogtest::log_files("devio").empty());
    EXPECT_FALSE(devio::GetLoggingEnabled());
}

// Start-up reads the user's settings before it switches the log on; the log reads them again for
// its own settings. However often a damaged file is read, the application's log tells it once, with
// what was wrong, and the files stay as they were.
TEST(Logging, EachDamagedSettingsFileIsToldOnceInTheApplicationsLog) {
    const std::filesystem::path own = xlogtest::own_defaults_plist();
    std::filesystem::create_directories(own.parent_path());
    const std::string cut = "<plist><dict><key>CrashReportDSN</key><string>x</string>";
    std::ofstream(own) << cut;
    xlogtest::write_plist(xlogtest::xlog_plist(), {{"com.kestrane.dfu.logging", "<string>maybe</string>"}});
    EXPECT_EQ(platform::UserDefaults::standard().read_string("CrashReportDSN"), std::nullopt);

    dfu::Logging::enable(true);
    for (int lookup = 0; lookup < 3; ++lookup) {
        EXPECT_EQ(platform::UserDefaults::standard().read_string("CrashReportDSN"), std::nullopt);
    }
    dfu::Logging::enable(true);

    const auto lines = xlogtest::instance_lines("dfu");
    const auto told = [&lines](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&text](const FileLine& line) {
            return line.level == "0" && line.text.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(told("Damaged file " + own.string() + " reads as absent: "), 1);
    EXPECT_EQ(told("Damaged file " + xlogtest::xlog_plist().string() +
                   " reads as absent: the value of "
                   "\"com.kestrane.dfu.logging\" is a <string> that does not read as a boolean"),
              1);
    EXPECT_EQ(told("Damaged file "), 2);
    std::ifstream in(own);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cut);
}

} // namespace
