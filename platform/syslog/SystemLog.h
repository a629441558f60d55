#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The system log of this platform: each line goes to standard error and to syslog(3).
// Safe from any thread.
void system_log(const char* line);

// Test back end: while one lives, system-log lines are kept here instead of being written.
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    std::vector<std::string> lines() const;
    void add(const char* line);

private:
    mutable std::mutex m_mutex; // guards m_lines: writers are any tracing thread
    std::vector<std::string> m_lines;
};

} // namespace platform
