#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "devio/Source/Logging/xLog.h"

namespace testsupport {

// Captures every device-library trace line of this process from construction on: the log is kept
// in memory and read back through DumpLog. The trace log's mode is process-wide, so a test that
// uses it runs in a process of its own (as every test case does under CTest).
class DevioTraceCapture {
public:
    DevioTraceCapture() {
        devio::EnableLogging(true);
        DEVIO_TRACE("Test", 0, "trace capture starts"); // the first line reads the settings
        devio::SetTraceOutput(devio::XLOG_OUTPUT_MEMORY);
    }

    std::string text() const {
        const std::string path = std::string(std::getenv("HOME")) + "/devio-trace-capture.txt";
        EXPECT_EQ(devio::DumpLog(path.c_str()), 0u);
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
};

} // namespace testsupport
