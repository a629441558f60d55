/*
 * Formats admitted entries and hands them to the attached sink. The sink pointer is copied under
 * the mutex, while the level is read atomically without it.
 */
#include "platform/logger/LoggerMgr.h"

#include <cstdio>
#include <vector>

namespace thekogans::util {

std::string FormatV(const char* format, va_list args) {
    va_list measure;
    // Measuring consumes a va_list, so a copy is measured and the original formats. The length
    // excludes the terminating NUL: "%d" with 42 gives 2, a 3-byte buffer, and a 2-character
    // string.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

void LoggerMgr::SetSink(std::shared_ptr<LoggerSink> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

std::shared_ptr<LoggerSink> LoggerMgr::GetSink() const {
    std::lock_guard lock(m_mutex);
    return m_sink;
}

void LoggerMgr::Log(const char* subsystem, unsigned level, const char* file, const char* function, int line,
                    const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(subsystem, level, file, function, line, format, args);
    va_end(args);
}

void LoggerMgr::LogV(const char* subsystem, unsigned level, const char* file, const char* function, int line,
                     const char* format, va_list args) {
    if (!Admits(level) || !format) {
        return;
    }
    // The copied pointer keeps the sink alive through Write even if another thread detaches it.
    auto sink = GetSink();
    if (!sink) {
        return;
    }
    LogEntry entry{subsystem ? subsystem : "", level, file ? file : "",
                   function ? function : "",   line,  FormatV(format, args)};
    sink->Write(entry);
}

LoggerMgr& GlobalLoggerMgr::Instance() {
    static LoggerMgr manager(LoggerMgr::Info);
    return manager;
}

} // namespace thekogans::util
