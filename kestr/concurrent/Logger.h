#pragma once

#include <memory>
#include <string>

namespace kestr::concurrent::impl {

enum class LogLevel : int { Info = 0, Debug = 1, Warning = 2, Error = 3, Fatal = 4 };

class LoggerSink {
public:
    virtual ~LoggerSink() = default;
    virtual void onMessage(const std::string& message) = 0;
};

// Writes each message to standard error with a line break, and flushes.
class LoggerDefaultSink : public LoggerSink {
public:
    void onMessage(const std::string& message) override;
};

// The job-queue library's own process-wide logger. Every level is written; each line starts with its
// level's nine-character prefix.
class Logger {
public:
    // The sink is held weakly: the caller keeps it alive. Null selects the default sink.
    static void setSink(const std::shared_ptr<LoggerSink>& sink);
    static void logMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void testLogging();
};

} // namespace kestr::concurrent::impl
