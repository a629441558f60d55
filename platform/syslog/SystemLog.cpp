#include "platform/syslog/SystemLog.h"

#include <cstdio>
#include <string>
#include <syslog.h>

namespace platform {

namespace {

// The one capture in force, if any; lines are handed to it under this lock so that it cannot go
// away while a line is being added.
std::mutex g_captureMutex;
SystemLogCapture* g_capture = nullptr;

} // namespace

void system_log(const char* line) {
    {
        std::lock_guard lock(g_captureMutex);
        if (g_capture) {
            g_capture->add(line);
            return;
        }
    }
    // Like the platform's log call, end every line with exactly one newline. The stream stays locked
    // across both writes so that another thread's line cannot come between a line and its newline.
    flockfile(stderr);
    std::fputs(line, stderr);
    if (line[0] == '\0' || line[std::char_traits<char>::length(line) - 1] != '\n') {
        std::fputc('\n', stderr);
    }
    funlockfile(stderr);
    ::syslog(LOG_NOTICE, "%s", line);
}

SystemLogCapture::SystemLogCapture() {
    std::lock_guard lock(g_captureMutex);
    g_capture = this;
}

SystemLogCapture::~SystemLogCapture() {
    std::lock_guard lock(g_captureMutex);
    if (g_capture == this) {
        g_capture = nullptr;
    }
}

std::vector<std::string> SystemLogCapture::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void SystemLogCapture::add(const char* line) {
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line);
}

} // namespace platform
