#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    explicit DevioTraceCapture(unsigned level) {
        const std::filesystem::path settings = platform::UserDefaults("com.kestrane.xlog").path();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                << "  <key>com.kestrane.devio.loggingLevel</key><integer>" << level
                                << "</integer>\n</dict>\n</plist>\n";
        start();
    }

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
    static void start() {
        devio::EnableLogging(true);
        DEVIO_TRACE("Test", 0, "trace capture starts"); // the first line reads the settings
        devio::SetTraceOutput(devio::XLOG_OUTPUT_MEMORY);
    }
};

} // namespace testsupport
