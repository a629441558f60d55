#pragma once

// The log file of one instance: its name and header, the tab-separated line writer, and the
// closing after a write error. One lock guards the stream and the process values, so that a close
// on one thread never pulls the file from under a write on another.

#include <cstddef>
#include <string>
#include <string_view>

#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

// Opens the default file in the log folder (null path) or the given path, appending to a file that
// already exists.
void open_logfile(const char* path);
// Traces the header lines.
void xlog_info();
void sanitizeProcessName(const char* source, char* target, size_t size);
// Writes one packed record ("-tag-", NUL, function, NUL, text, NUL) as file lines; changes it in place.
void xlog_output_to_file(long long monotonic_us, long long wallclock_us, unsigned thread_id, unsigned level,
                         char* record);
// Hands one message to the line sink, when there is one, as the file lines it would make.
void xlog_output_to_sink(long long monotonic_us, long long wallclock_us, unsigned thread_id, unsigned level,
                         const char* tag, const char* function, std::string_view text);
const char* xlog_seconds_since_start(long long microseconds, char* buffer, size_t size);
const char* xlog_time_string(long long microseconds, char* buffer, size_t size);
void xlog_output_flush(const char* where);
void LogFpErrorAndClose(const char* operation, const char* where);

bool xlog_file_is_open();
// Closes the file without a message (output mode without the file bit, end of a dump). False when
// no file was open or the close failed (what was left in the stream was not written).
bool xlog_close_file();
// The last of the exit steps: flushes and closes the file under its lock, since the C library's own
// flush at exit takes no lock while other threads may still trace. Nothing is opened or written
// after it.
void xlog_close_at_exit();
// The sanitised process name of the last opening (g_procname).
std::string xlog_procname();

} // namespace XLOG_NAMESPACE
