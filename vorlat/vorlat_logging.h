#pragma once

#include <cstdarg>
#include <functional>
#include <string>

namespace kestr::vorlat {

// The analytics library's log: four sinks, one per level, which the application points at its trace
// log. A message is formatted whole (no fixed buffer) and dropped when its level has no sink.
class vorlat_logging {
public:
    using sink = std::function<void(const std::string&)>;

    static void set_log_info(sink log);
    static void set_log_debug(sink log);
    static void set_log_warning(sink log);
    static void set_log_error(sink log);
    // Sees every message, whatever its level and whether its level has a sink, before that sink, on
    // the thread that logs it: a test watches the library's work through it, and may hold a thread
    // at a step. It must not log.
    static void set_log_observer(sink observer);

    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void log_message(const sink& log, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
};

} // namespace kestr::vorlat
