#pragma once

#include <string>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/LogLines.h"

namespace testsupport {

// The application's trace log on, writing straight to its file.
inline void traceToFile() {
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
}

// Lines of the application's log whose text holds `text`; with a level given, only lines of it.
inline int dfuTraced(const std::string& text, const char* level = nullptr) {
    int count = 0;
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        if (line.text.find(text) != std::string::npos && (level == nullptr || line.level == level)) {
            ++count;
        }
    }
    return count;
}

} // namespace testsupport
