/*
 * Writes trace records as tab-separated lines to one per-process log file and, when a line sink is
 * installed, hands the same lines to it. One LogFileState behind a single mutex holds the stream,
 * the exit flag, and the process id and names. open_logfile refreshes the process values, builds a
 * default name from the time, pid, process name and library name, opens the file for appending and
 * traces the header through xlog_info. Every record goes through format_lines, which splits its
 * text at newlines. When a write or flush fails, the stream is closed under the lock and the
 * failure is traced only after the lock is released.
 */
#include "devio/Source/Logging/xLogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "devio/Source/Logging/AtomicSharedPtr.h"
#include "devio/Source/Logging/NoDestructor.h"
#include "devio/Source/Logging/TagFilter.h"
#include "devio/Source/Logging/XLogPlatformSpecific.h"

namespace XLOG_NAMESPACE {

namespace {

// Bounds both the default file path and the full process name; a default path that would need more
// space fails instead of being cut.
constexpr size_t kPathSize = 300;
constexpr size_t kProcnameSize = 32;
// The sanitised process name keeps at most 19 characters.
constexpr size_t kProcnameLimit = 20;
// Fields are the time stamp, pid, sanitised process name and library name; with pid 412, process
// "app" and library "devio" the name ends in "_412_app_devio.dblog", the suffix the purge looks
// for.
constexpr const char kFileNameFormat[] = "xlog_%s_%u_%s_%s.dblog";
// Columns: seconds since start, wall clock, pid, thread id padded to five digits, library, process
// name, level, the tag column cut to its given length, the function column cut to its length and
// padded to 20, then the text.
constexpr const char kFileLineFormat[] = "%s\t%s\t%d\t<%05d>.%s.%s\t%d\t%-20.*s\t%.*s %s\n";
// Replaces the function column on every line after the first of a multi-line message.
constexpr const char kContinuation[] = ">";
constexpr const char kHeaderFunction[] = "xlog_info";
constexpr unsigned kHeaderLevel = 2;

struct LogFileState {
    std::mutex mutex; // guards every field: writers are any tracing thread
    FILE* fpLog = nullptr;
    bool closedAtExit = false; // the exit steps have run: nothing is opened or written any more
    char g_procname[kProcnameSize] = {};
    char g_procname_full[kPathSize] = {};
    // Stays 0 until refresh_process_values first runs; xlog_output_to_sink uses that to decide
    // whether to fill the values itself.
    int g_pid = 0;
};

// The state is built on first use, so any thread may call in before or after the file is opened.
LogFileState& state() {
    // Never destroyed: lines may still be written while other statics are destroyed at exit.
    static xlog_support::NoDestructor<LogFileState> file;
    return file.get();
}

// The one line sink. The flag spares a tracing thread the pointer's guard while there is none.
struct LineSinkState {
    std::atomic<bool> installed{false};
    // Held as a shared pointer, so a tracing thread keeps using the sink it loaded while
    // SetLineSink swaps in another.
    xlog_support::AtomicSharedPtr<const LineSink> sink;
};

LineSinkState& line_sink() {
    static xlog_support::NoDestructor<LineSinkState> sink;
    return sink.get();
}

// closeErrno stays 0 when fclose succeeded, and then only the first failure is traced.
struct CloseErrors {
    int operationErrno;
    int closeErrno;
};

// Closes the stream after a failed operation; the caller holds the lock and traces afterwards.
CloseErrors close_after_error(LogFileState& file) {
    // errno is saved before fclose can overwrite it.
    CloseErrors errors{errno, 0};
    errno = 0;
    if (std::fclose(file.fpLog) != 0) {
        errors.closeErrno = errno;
    }
    // Cleared even when fclose fails, since the stream cannot be used after fclose either way.
    file.fpLog = nullptr;
    return errors;
}

// Traced after the lock is released, under the name of the operation that closes the file.
void trace_close_errors(const char* operation, const char* where, const CloseErrors& errors) {
    // Both the fputs and the fflush failures are traced under this one function name.
    static constexpr char kCloser[] =
        XLOG_STRINGIFY(XLOG_NAMESPACE) "::LogFpErrorAndClose(const char *, const char *)";
    if (!GetLoggingEnabled()) {
        return;
    }
    xTrace2a("xlog", 0, kCloser, "%s failed in %s, errno=%d", operation, where, errors.operationErrno);
    if (errors.closeErrno != 0) {
        xTrace2a("xlog", 0, kCloser, "fclose failed after %s failure in %s, errno=%d", operation, where,
                 errors.closeErrno);
    }
}

// The caller holds the lock. The sanitised name keeps at most kProcnameLimit - 1 = 19 characters.
void refresh_process_values(LogFileState& file) {
    file.g_pid = XLogPlatformSpecific::getProcessId();
    XLogPlatformSpecific::getProcessName(file.g_procname_full, sizeof file.g_procname_full);
    sanitizeProcessName(file.g_procname_full, file.g_procname, kProcnameLimit);
}

// Example: with size 300 and a 40-character name, getLogPath gets 260 bytes, so folder plus name
// always fit before strcat. Returns false when snprintf fails, the name alone fills the buffer, or
// the folder is unavailable.
bool default_file_path(char* path, size_t size, int pid, const char* procname) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    char name[kPathSize];
    const int nameLength = std::snprintf(name, sizeof name, kFileNameFormat, stamp,
                                         static_cast<unsigned>(pid), procname, kLibraryName);
    // The folder is asked for with room left for the name, so that a path that does not fit whole
    // fails there like a folder that does not fit, instead of being cut.
    if (nameLength < 0 || static_cast<size_t>(nameLength) >= size ||
        !XLogPlatformSpecific::getLogPath(path, size - static_cast<size_t>(nameLength))) {
        return false;
    }
    std::strcat(path, name);
    return true;
}

// The locale's date and time with the zone name, used only in header lines.
std::string local_time_text(std::time_t when) {
    char text[128];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(text, sizeof text, "%c %Z", &local);
    return text;
}

// Formats one packed record ("-tag-", NUL, function, NUL, text, NUL) as file lines, handing each to
// `write` until it returns false; changes the record in place.
template <typename Write>
void format_lines(long long monotonic_us, long long wallclock_us, unsigned thread_id, unsigned level,
                  char* record, int pid, const char* procname, Write&& write) {
    // The record is three NUL-terminated strings in a row; each pointer starts just past the
    // previous NUL.
    const char* tagColumn = record;
    const char* function = tagColumn + std::strlen(tagColumn) + 1;
    char* text = const_cast<char*>(function) + std::strlen(function) + 1;

    size_t classLength = 0;
    size_t nameLength = 0;
    // name points into function at the returned offset and is not NUL-terminated at nameLength, so
    // it is printed with a length.
    const char* name = function + xlog_extract_class_func(function, &classLength, &nameLength);

    int tagColumnLength = static_cast<int>(std::strlen(tagColumn));
    const char* prefixTag = nullptr;
    size_t prefixTagLength = 0;
    // A text that begins with a "-name- " prefix overrides the record's tag. For "-usb- opened"
    // the tag column becomes the 5 characters "-usb-" and the text continues at "opened".
    if (size_t prefixLength = xlog_tag_prefix(text, &prefixTag, &prefixTagLength)) {
        tagColumn = text; // "-name-" with both dashes
        tagColumnLength = static_cast<int>(prefixTagLength + 2);
        text += prefixLength;
    }
    text = const_cast<char*>(xlog_trim_function_name(text, name, classLength, nameLength));

    char monotonic[32];
    char wallclock[32];
    xlog_seconds_since_start(monotonic_us, monotonic, sizeof monotonic);
    xlog_time_string(wallclock_us, wallclock, sizeof wallclock);

    // The first line shows the bare function name. Later lines show ">" in its place.
    const char* column = name;
    int columnLength = static_cast<int>(nameLength);
    char line[kLineSize];
    // The first line is written even when the text is empty; a final newline adds no line.
    for (;;) {
        // The newline is overwritten with NUL in place, which is why the record must be writable.
        char* newline = std::strchr(text, '\n');
        if (newline) {
            *newline = '\0';
        }
        snprintf_logerr(line, sizeof line, kFileLineFormat, monotonic, wallclock, pid,
                        static_cast<int>(thread_id), kLibraryName, procname, static_cast<int>(level),
                        tagColumnLength, tagColumn, columnLength, column, text);
        // Stops when the writer refuses, when no newline is left, or when the newline ends the
        // text. "a\nb\n" gives the lines "a" and "b"; "a\n\nb" gives "a", an empty line, and "b".
        if (!write(static_cast<const char*>(line)) || !newline || newline[1] == '\0') {
            return;
        }
        text = newline + 1;
        // With an empty function name, the continuation lines keep the empty column.
        if (nameLength > 0) {
            column = kContinuation;
            columnLength = sizeof kContinuation - 1;
        }
    }
}

} // namespace

// Keeps only ASCII letters and digits of the last path component and ends at the first dot. For
// "/usr/bin/my-app.bin" each slash resets i, "-" is dropped, and the dot writes NUL at index 5, so
// the result reads "myapp". The later bytes are stored but lie past the terminator.
void sanitizeProcessName(const char* source, char* target, size_t size) {
    if (size == 0) {
        return;
    }
    size_t i = 0;
    for (const char* c = source; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            i = 0;
        } else if (i < size - 1) {
            if (*c == '.') {
                target[i++] = '\0';
            } else if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) {
                target[i++] = *c;
            }
        }
    }
    target[i] = '\0';
}

// Returns a copy taken under the lock, so the caller never reads the buffer while an open rewrites
// it.
std::string xlog_procname() {
    LogFileState& file = state();
    std::lock_guard lock(file.mutex);
    return file.g_procname;
}

bool xlog_file_is_open() {
    LogFileState& file = state();
    std::lock_guard lock(file.mutex);
    return file.fpLog != nullptr;
}

// Does not set closedAtExit, so a later open_logfile may open a file again.
bool xlog_close_file() {
    LogFileState& file = state();
    std::lock_guard lock(file.mutex);
    if (!file.fpLog) {
        return false;
    }
    const bool closed = std::fclose(file.fpLog) == 0;
    file.fpLog = nullptr;
    return closed;
}

// The flag is set under the same lock that open_logfile checks, so an open that is racing this one
// finds it and gives up. The fclose result is not looked at.
void xlog_close_at_exit() {
    LogFileState& file = state();
    std::lock_guard lock(file.mutex);
    file.closedAtExit = true;
    if (file.fpLog) {
        std::fclose(file.fpLog);
        file.fpLog = nullptr;
    }
}

// The lock is held only around reading the process values and around the open. Building the
// default path (time, folder lookup) runs unlocked, which is why closedAtExit and fpLog are
// checked again once the lock is retaken.
void open_logfile(const char* path) {
    LogFileState& file = state();
    char defaultPath[kPathSize];
    int pid = 0;
    char procname[kProcnameSize];
    {
        std::lock_guard lock(file.mutex);
        refresh_process_values(file);
        pid = file.g_pid;
        std::memcpy(procname, file.g_procname, sizeof procname);
    }
    if (!path) {
        if (!default_file_path(defaultPath, sizeof defaultPath, pid, procname)) {
            XLOG_TRACE("xlog", 0, "Could not get path for log files");
            // The header is traced again only when an earlier file is still open to receive it.
            if (xlog_file_is_open()) {
                xlog_info();
            }
            return;
        }
        path = defaultPath;
    }
    {
        std::unique_lock lock(file.mutex);
        if (file.closedAtExit) {
            return;
        }
        if (file.fpLog) {
            // Like every trace in this file, this one runs after the lock is released.
            lock.unlock();
            XLOG_TRACE("xlog", 0, "Logfile already open, not reopening");
            return;
        }
        // Appending: a name that already exists (the same second after switching the file off and
        // on, or a dump path given twice) keeps the lines it holds.
        file.fpLog = std::fopen(path, "a+");
        if (!file.fpLog) {
            lock.unlock();
            XLOG_TRACE("xlog", 0, "Could not create log file %s", RedactUsername(path).c_str());
            return;
        }
    }
    // The header follows the assignment of fpLog, so its lines land in the new file.
    xlog_info();
    XLOG_TRACE("xlog", 2, "logfile=%s", RedactUsername(path).c_str());
}

void xlog_info() {
    std::string procname;
    std::string procnameFull;
    {
        LogFileState& file = state();
        std::lock_guard lock(file.mutex);
        procname = file.g_procname;
        procnameFull = file.g_procname_full;
    }
    xTrace2a("xlog", kHeaderLevel, kHeaderFunction, "----------------------------------------");
    xTrace2a("xlog", kHeaderLevel, kHeaderFunction, "%s", local_time_text(std::time(nullptr)).c_str());

    // These two lines pass the tag filter and the file level whatever the settings are.
    const unsigned tracingLevel = gTracingLevel.exchange(kHeaderLevel);
    const unsigned fileLevel = gFileLevel.exchange(kHeaderLevel);
    xTrace2a("xlog", kHeaderLevel, kHeaderFunction,
             "procname=%s namespace=%s logginglevel=%d loggingoutput=%d fileLevel=%d", procname.c_str(),
             kLibraryName, tracingLevel, gTracingOutput.load(), fileLevel);
    xTrace2a("xlog", kHeaderLevel, kHeaderFunction,
             "defaultEnabled=%d, defaultOutput=%d, defaultLevel=%d, defaultFileLevel=%d", 0, kDefaultOutput,
             kDefaultTracingLevel, kDefaultFileLevel);
    gTracingLevel = tracingLevel;
    gFileLevel = fileLevel;

    // Shown only when the executable name adds something, e.g. "/usr/bin/app" next to "app".
    if (!procnameFull.empty() && procnameFull != procname) {
        xTrace2a("xlog", kHeaderLevel, kHeaderFunction, "exe=%s", procnameFull.c_str());
    }
    // The start time is in microseconds, and 0 means it is unknown.
    if (long long start = XLogPlatformSpecific::getProcessStartTime(); start != 0) {
        xTrace2a("xlog", kHeaderLevel, kHeaderFunction, "procstart=%s",
                 local_time_text(static_cast<std::time_t>(start / 1000000)).c_str());
    }
    xTrace2a("xlog", kHeaderLevel, kHeaderFunction, "tags=%s", TagFilter::instance().summary().c_str());
}

// Example: 3723004567 microseconds gives "3723.004567".
const char* xlog_seconds_since_start(long long microseconds, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%llu.%06u", static_cast<unsigned long long>(microseconds / 1000000),
                  static_cast<unsigned>(microseconds % 1000000));
    return buffer;
}

// The formatted date and time take exactly 19 characters, so the milliseconds go at index 19. For
// 12345678 microseconds that is 12345 - 12000 = 345, giving ".345". A buffer of 19 bytes or fewer
// gets no milliseconds.
const char* xlog_time_string(long long microseconds, char* buffer, size_t size) {
    std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(buffer, size, "%Y/%m/%d %H:%M:%S", &local);
    constexpr size_t kMillisecondsAt = 19;
    if (size > kMillisecondsAt) {
        std::snprintf(buffer + kMillisecondsAt, size - kMillisecondsAt, ".%03u",
                      static_cast<unsigned>(microseconds / 1000 - (microseconds / 1000000) * 1000));
    }
    return buffer;
}

void xlog_output_to_file(long long monotonic_us, long long wallclock_us, unsigned thread_id, unsigned level,
                         char* record) {
    LogFileState& file = state();
    // The lock is held across formatting and every fputs, so the lines of one record stay together
    // in the file.
    std::unique_lock lock(file.mutex);
    if (!file.fpLog) {
        return;
    }
    // On failure the lambda closes the file, unlocks and traces, then returns false, so
    // format_lines writes nothing more. The unique_lock then finds itself unlocked and leaves the
    // mutex alone.
    format_lines(monotonic_us, wallclock_us, thread_id, level, record, file.g_pid, file.g_procname,
                 [&](const char* line) {
                     if (std::fputs(line, file.fpLog) >= 0) {
                         return true;
                     }
                     CloseErrors errors = close_after_error(file);
                     lock.unlock();
                     trace_close_errors("fputs", "output_to_file", errors);
                     return false;
                 });
}

void xlog_output_to_sink(long long monotonic_us, long long wallclock_us, unsigned thread_id, unsigned level,
                         const char* tag, const char* function, std::string_view text) {
    LineSinkState& sinks = line_sink();
    // A relaxed check, so a process with no sink pays only this load on every trace.
    if (!sinks.installed.load(std::memory_order_relaxed)) {
        return;
    }
    // The null check also covers the window in which SetLineSink has raised the flag but not yet
    // stored the pointer.
    const std::shared_ptr<const LineSink> sink = sinks.sink.load();
    if (!sink) {
        return;
    }
    int pid = 0;
    char procname[kProcnameSize];
    {
        LogFileState& file = state();
        std::lock_guard lock(file.mutex);
        if (file.g_pid == 0) {
            refresh_process_values(file); // no file opened yet: the values a dump would write
        }
        pid = file.g_pid;
        std::memcpy(procname, file.g_procname, sizeof procname);
    }
    // The record is rebuilt in the packed layout because text is a string_view with no NUL, and
    // because format_lines writes into the record.
    std::string record;
    record.append("-").append(tag).append("-").append(1, '\0');
    record.append(function).append(1, '\0').append(text).append(1, '\0');
    // The sink runs without the file lock and is given every line, since this writer never
    // refuses.
    format_lines(monotonic_us, wallclock_us, thread_id, level, record.data(), pid, procname,
                 [&](const char* line) {
                     (*sink)(line);
                     return true;
                 });
}

// An empty function clears both the flag and the pointer. Installing raises the flag before
// storing, and the reader's null check covers that gap.
void SetLineSink(LineSink sink) {
    LineSinkState& sinks = line_sink();
    sinks.installed = static_cast<bool>(sink);
    sinks.sink.store(sink ? std::make_shared<const LineSink>(std::move(sink)) : nullptr);
}

void xlog_output_flush(const char* where) {
    LogFileState& file = state();
    std::unique_lock lock(file.mutex);
    // A failed flush is handled like a failed write: the stream is closed and the failure traced
    // under the caller's location.
    if (file.fpLog && std::fflush(file.fpLog) != 0) {
        CloseErrors errors = close_after_error(file);
        lock.unlock();
        trace_close_errors("fflush", where, errors);
    }
}

// Does nothing when no file is open, so a failure already handled by the writer is not reported
// twice.
void LogFpErrorAndClose(const char* operation, const char* where) {
    LogFileState& file = state();
    std::unique_lock lock(file.mutex);
    if (!file.fpLog) {
        return;
    }
    CloseErrors errors = close_after_error(file);
    lock.unlock();
    trace_close_errors(operation, where, errors);
}

} // namespace XLOG_NAMESPACE
