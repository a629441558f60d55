#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "devio/Source/Logging/xLog.h"
#include "platform/defaults/UserDefaults.h"

namespace testsupport {

// Captures every device-library trace line of this process from construction on: the log is kept
// in memory and read back through DumpLog. The trace log's mode is process-wide, so a test that
// uses it runs in a process of its own (as every test case does under CTest).
class DevioTraceCapture {
public:
    DevioTraceCapture() { start(); }

    // Keeps the lines up to `level` (4 VERBOSE) too; the default setting keeps ERROR and WARNING.
    explicit DevioTraceCapture(unsigned level) : m_level(level) {
        writeSettings("");
        start();
    }

    // Switches tracing off as a host does, under settings that turn it on, at this capture's level,
    // into memory: the log reads its settings again at the first trace call after the switch, so a
    // call that got past its caller's GetLoggingEnabled() would switch the log back on and keep its
    // line here. Only that gate keeps the log off.
    void switchOff() const {
        writeSettings("  <key>com.kestrane.devio.logging</key><true/>\n"
                      "  <key>com.kestrane.devio.loggingOutput</key><integer>" +
                      std::to_string(devio::XLOG_OUTPUT_MEMORY) + "</integer>\n");
        devio::EnableLogging(false);
    }
    // Tracing on again, into memory; the lines kept so far stay.
    void switchOn() const { start(); }

    std::string text() const {
        const std::string path = std::string(std::getenv("HOME")) + "/devio-trace-capture.txt";
        // The dump appends to the file: start it anew, so each call gives the log once.
        std::filesystem::remove(path);
        EXPECT_EQ(devio::DumpLog(path.c_str()), 0u);
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    void writeSettings(const std::string& more) const {
        const std::filesystem::path settings = platform::UserDefaults("com.kestrane.xlog").path();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                << "  <key>com.kestrane.devio.loggingLevel</key><integer>" << m_level
                                << "</integer>\n"
                                << more << "</dict>\n</plist>\n";
    }

    static void start() {
        devio::EnableLogging(true);
        DEVIO_TRACE("Test", 0, "trace capture starts"); // the first line reads the settings
        devio::SetTraceOutput(devio::XLOG_OUTPUT_MEMORY);
    }

    static constexpr unsigned kDefaultLevel = 1; // WARNING, as without settings
    const unsigned m_level = kDefaultLevel;      // the level the settings keep
};

// The ERROR lines (level column 0) of a capture's text that hold `part`.
inline std::size_t error_lines(const std::string& traces, std::string_view part) {
    constexpr std::size_t kLevelColumn = 4;
    std::size_t count = 0;
    std::istringstream lines(traces);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string column;
        for (std::size_t i = 0; i <= kLevelColumn && std::getline(columns, column, '\t'); ++i) {
        }
        if (column == "0" && line.find(part) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

} // namespace testsupport
