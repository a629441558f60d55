#pragma once

// What one trace-log instance shares between its files. The sources of this folder are compiled
// once per instance with XLOG_NAMESPACE set to devio or dfu; everything here then lives in that
// namespace and names that library. Each instance brings its own public header in through
// XLOG_INSTANCE_HEADER, so that this folder names no layer above it.

#ifndef XLOG_NAMESPACE
#error "XLOG_NAMESPACE must name the trace-log instance (devio or dfu)"
#endif
#ifndef XLOG_INSTANCE_HEADER
#error "XLOG_INSTANCE_HEADER must name the public header of the trace-log instance"
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>

#include XLOG_INSTANCE_HEADER

#define XLOG_STRINGIFY_TEXT(x) #x
#define XLOG_STRINGIFY(x) XLOG_STRINGIFY_TEXT(x)

namespace XLOG_NAMESPACE {

// "dfu" or "devio": in file names, file lines, the header and the settings keys.
inline constexpr const char kLibraryName[] = XLOG_STRINGIFY(XLOG_NAMESPACE);
// Removed from the front of function names.
inline constexpr const char kNamespacePrefix[] = XLOG_STRINGIFY(XLOG_NAMESPACE) "::";
// Prefix of this instance's preference keys.
inline constexpr const char kKeyPrefix[] = "com.kestrane." XLOG_STRINGIFY(XLOG_NAMESPACE) ".";

// The value the settings fall back to: the system log and the file.
inline constexpr unsigned kDefaultOutput = 6;
inline constexpr unsigned kDefaultTracingLevel = 1;
inline constexpr unsigned kDefaultLogTagLevel = 3;
inline constexpr unsigned kDefaultFileLevel = 4;

// Size of every formatting buffer of the trace log.
inline constexpr size_t kLineSize = 1024;

// The settings globals. They change only at start-up (initialisation, EnableLogging,
// SetTraceOutput) and are read by every tracing thread: atomics with relaxed order suffice.
extern std::atomic<unsigned> gTracingOutput;
extern std::atomic<unsigned> gTracingLevel;
extern std::atomic<unsigned> gLogTagLevel;
extern std::atomic<unsigned> gFileLevel;
extern std::atomic<bool> gInitialized;

// The settings (XLogPlatformSpecific.cpp).
bool IsLogEnabled(bool fallback);
unsigned GetTracingLevel(unsigned fallback);
unsigned GetTracingOutput(unsigned fallback);
unsigned GetLogTagLevel(unsigned fallback);

// Length of a "-name- " prefix at the start of text (0 when there is none); name and its
// length are returned through the pointers.
size_t xlog_tag_prefix(const char* text, const char** name, size_t* nameLength);

// The text after the function's bare name, then its qualified name, each with one blank after it.
const char* xlog_trim_function_name(const char* text, const char* name, size_t classLength,
                                    size_t nameLength);

} // namespace XLOG_NAMESPACE

// The trace log's own lines, made only while the instance is on.
#define XLOG_TRACE(tag, level, ...) XLOG_TRACE_IN(XLOG_NAMESPACE, tag, level, __VA_ARGS__)
