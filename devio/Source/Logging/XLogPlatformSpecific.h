#pragma once

// The platform half of one trace-log instance: settings, identities, log folder, system log.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

class XLogPlatformSpecific {
public:
    // Reads the three switches; the values passed in are the defaults.
    static void getLogSettings(unsigned& enabled, unsigned& level, unsigned& output);
    // From the preferences file: the tag level when present; the tag list and true when present.
    static bool initTags(std::string& tags, unsigned& tagLevel);
    static void outputToConsole(const char* line);
    static size_t vsnprintf_logerr(char* buffer, size_t size, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)));
    static void getProcessName(char* buffer, size_t size);
    static long long getProcessStartTime() { return 0; }
    static unsigned getThreadId();
    static int getProcessId();
    static void nice() {}
    // The log folder, with its closing slash, created when missing. Fails when it does not fit.
    static bool getLogPath(char* path, size_t size);
    static std::string username();
    static void purgeOldLogFiles(const char* processName, const char* libraryName);
};

} // namespace XLOG_NAMESPACE
