/*
 * Sends the analytics library's formatted log messages to one callback per level, plus an observer
 * that sees each message first. Setters replace a slot under a single mutex. Each logging call
 * copies its level's sink and the observer under that mutex, then formats and calls them outside
 * it. A sink can therefore be swapped or cleared while other threads log, and a call already
 * running keeps the copy it took.
 */
#include "vorlat/vorlat_logging.h"

#include <mutex>

#include "platform/logger/LoggerMgr.h"

namespace kestr::vorlat {

namespace vorlat_logging_detail {

// The enumerator order is the index into g_sinks (info 0, debug 1, warning 2, error 3), and
// VORLAT_LOG_LEVEL uses each method name as its enumerator, so warning() reads g_sinks[2].
enum class level { info, debug, warning, error };

// Sinks may be set while library threads log: each message takes a copy under the lock.
std::mutex g_sinks_lock;
vorlat_logging::sink g_sinks[4];   // guarded by g_sinks_lock
vorlat_logging::sink g_observer;   // guarded by g_sinks_lock

void set_sink(level which, vorlat_logging::sink log) {
    std::lock_guard lock(g_sinks_lock);
    g_sinks[static_cast<int>(which)] = std::move(log);
}

// Returned by value so the sink runs after the lock is released; a sink that set a sink while the
// non-recursive mutex was held would deadlock.
vorlat_logging::sink copy_sink(level which) {
    std::lock_guard lock(g_sinks_lock);
    return g_sinks[static_cast<int>(which)];
}

vorlat_logging::sink copy_observer() {
    std::lock_guard lock(g_sinks_lock);
    return g_observer;
}

} // namespace vorlat_logging_detail

void vorlat_logging::set_log_info(sink log) {
    vorlat_logging_detail::set_sink(vorlat_logging_detail::level::info, std::move(log));
}
void vorlat_logging::set_log_debug(sink log) {
    vorlat_logging_detail::set_sink(vorlat_logging_detail::level::debug, std::move(log));
}
void vorlat_logging::set_log_warning(sink log) {
    vorlat_logging_detail::set_sink(vorlat_logging_detail::level::warning, std::move(log));
}
void vorlat_logging::set_log_error(sink log) {
    vorlat_logging_detail::set_sink(vorlat_logging_detail::level::error, std::move(log));
}

void vorlat_logging::set_log_observer(sink observer) {
    std::lock_guard lock(vorlat_logging_detail::g_sinks_lock);
    vorlat_logging_detail::g_observer = std::move(observer);
}

// The text is formatted once and the same string goes to the observer, then to the level's sink;
// an empty sink drops it only after the observer has seen it.
void vorlat_logging::log_message(const sink& log, const char* format, va_list args) {
    std::string text = thekogans::util::FormatV(format, args);
    if (const sink observer = vorlat_logging_detail::copy_observer()) {
        observer(text);
    }
    if (log) {
        log(text);
    }
}

#define VORLAT_LOG_LEVEL(name)                                                                               \
    void vorlat_logging::name(const char* format, ...) {                                                     \
        sink log = vorlat_logging_detail::copy_sink(vorlat_logging_detail::level::name);                     \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        log_message(log, format, args);                                                                      \
        va_end(args);                                                                                        \
    }

VORLAT_LOG_LEVEL(info)
VORLAT_LOG_LEVEL(debug)
VORLAT_LOG_LEVEL(warning)
VORLAT_LOG_LEVEL(error)

#undef VORLAT_LOG_LEVEL

} // namespace kestr::vorlat
