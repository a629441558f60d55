#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

namespace thekogans::util {

// One entry as a sink receives it, already formatted.
struct LogEntry {
    std::string subsystem;
    unsigned level = 0;
    std::string file;
    std::string function;
    int line = 0;
    std::string message;
};

// printf-style formatting into a string exactly as long as the text; empty when formatting fails.
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Where admitted entries go. Write may be called from any thread at once.
class LoggerSink {
public:
    virtual ~LoggerSink() = default;
    virtual void Write(const LogEntry& entry) = 0;
};

// The utility kit's logger manager: levels 1 error, 2 warning, 3 info, 4 debug. An entry is
// admitted when its level is between 1 and the manager's level; it is formatted only when it is
// admitted and a sink is attached. Without a sink nothing is written anywhere.
class LoggerMgr {
public:
    enum Level : unsigned { Error = 1, Warning = 2, Info = 3, Debug = 4 };

    explicit LoggerMgr(unsigned level = Info) : m_level(level) {}

    unsigned GetLevel() const { return m_level.load(); }
    void SetLevel(unsigned level) { m_level.store(level); }
    bool Admits(unsigned level) const { return level >= Error && level <= m_level.load(); }

    // A null sink detaches the current one.
    void SetSink(std::shared_ptr<LoggerSink> sink);
    std::shared_ptr<LoggerSink> GetSink() const;

    void Log(const char* subsystem, unsigned level, const char* file, const char* function, int line,
             const char* format, ...) __attribute__((format(printf, 7, 8)));
    void LogV(const char* subsystem, unsigned level, const char* file, const char* function, int line,
              const char* format, va_list args) __attribute__((format(printf, 7, 0)));

private:
    std::atomic<unsigned> m_level;
    mutable std::mutex m_mutex; // guards m_sink
    std::shared_ptr<LoggerSink> m_sink;
};

// The process-wide manager, created at level info with no sink.
struct GlobalLoggerMgr {
    static LoggerMgr& Instance();
};

} // namespace thekogans::util

// Logs through the process-wide manager; the arguments are not even evaluated unless the level is
// admitted.
#define UTIL_LOG(subsystem, level, ...)                                                                      \
    do {                                                                                                     \
        auto& util_log_mgr_ = ::thekogans::util::GlobalLoggerMgr::Instance();                                \
        if (util_log_mgr_.Admits(level)) {                                                                   \
            util_log_mgr_.Log(subsystem, level, __FILE__, __func__, __LINE__, __VA_ARGS__);                  \
        }                                                                                                    \
    } while (0)
