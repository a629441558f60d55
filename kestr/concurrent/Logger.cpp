/*
 * Process-wide logger. It formats a printf-style message into a buffer of exact size, puts the
 * level prefix in front and hands the line to the current sink. The sink is held weakly in static
 * state that is built on first use. That state owns the default sink, so the default cannot
 * expire. A custom sink whose owner releases it causes messages to be dropped rather than falling
 * back to the default.
 */
#include "kestr/concurrent/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

namespace kestr::concurrent::impl {

namespace logger_detail {

constexpr const char* kPrefixes[] = {"INFO   : ", "DEBUG  : ", "WARNING: ", "ERROR  : ", "FATAL  : "};

const char* prefix_of(LogLevel level) {
    auto index = static_cast<int>(level);
    // Info and any value outside 1 to 4 get the first prefix. Example: static_cast<LogLevel>(7)
    // gives "INFO   : ".
    return index >= 1 && index <= 4 ? kPrefixes[index] : kPrefixes[0];
}

struct LoggerState {
    std::mutex mutex; // guards both sinks
    // This strong reference keeps the default sink alive behind the weak pointer.
    std::shared_ptr<LoggerDefaultSink> defaultSink = std::make_shared<LoggerDefaultSink>();
    std::weak_ptr<LoggerSink> sink = defaultSink;
};

LoggerState& state() {
    static LoggerState s_logger;
    return s_logger;
}

// The returned shared_ptr keeps the sink alive for the whole message even if setSink replaces it.
// The mutex is already released when onMessage runs.
std::shared_ptr<LoggerSink> current_sink() {
    std::lock_guard lock(state().mutex);
    return state().sink.lock();
}

} // namespace logger_detail

void LoggerDefaultSink::onMessage(const std::string& message) {
    std::cerr << message << std::endl;
}

void Logger::setSink(const std::shared_ptr<LoggerSink>& sink) {
    std::lock_guard lock(logger_detail::state().mutex);
    if (sink) {
        logger_detail::state().sink = sink;
        return;
    }
    if (!logger_detail::state().defaultSink) {
        logger_detail::state().defaultSink = std::make_shared<LoggerDefaultSink>();
    }
    logger_detail::state().sink = logger_detail::state().defaultSink;
}

void Logger::logMessage(LogLevel level, const char* format, ...) {
    auto sink = logger_detail::current_sink();
    if (!sink || !format) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // Measures with a copy of the argument list, because vsnprintf consumes it. Example: "%d" with
    // 42 gives length 2 and a 3-byte buffer.
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length means formatting failed, and nothing is logged.
    if (length < 0) {
        va_end(args);
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // Built from the measured length, so the terminating NUL is left out.
    sink->onMessage(logger_detail::prefix_of(level) +
                    std::string(buffer.data(), static_cast<std::size_t>(length)));
}

void Logger::testLogging() {
    logMessage(LogLevel::Info, "info message\n");
    logMessage(LogLevel::Debug, "debug message\n");
    logMessage(LogLevel::Warning, "warning message\n");
    logMessage(LogLevel::Error, "error message\n");
    logMessage(LogLevel::Fatal, "fatal message\n");
}

} // namespace kestr::concurrent::impl
