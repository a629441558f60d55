// The trace calls of one instance: initialisation from the settings, the tag filter in front of
// the direct outputs, formatting with its markers, function names, redaction and assertions.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "devio/Source/Logging/LogBuffer.h"
#include "devio/Source/Logging/NoDestructor.h"
#include "devio/Source/Logging/TagFilter.h"
#include "devio/Source/Logging/XLogPlatformSpecific.h"
#include "devio/Source/Logging/xLogFile.h"
#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

// Switches shared by every thread. gInitialized guards the single read of the settings, and
// EnableLogging clears it so the settings are read again.
std::atomic<unsigned> gEnableTracing{0};
std::atomic<unsigned> gTracingOutput{kDefaultOutput};
std::atomic<unsigned> gTracingLevel{kDefaultTracingLevel};
std::atomic<unsigned> gLogTagLevel{kDefaultLogTagLevel};
std::atomic<unsigned> gFileLevel{kDefaultFileLevel};
std::atomic<bool> gInitialized{false};

namespace {

constexpr const char* logLevel[] = {"ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
// Levels above the last entry print as VERBOSE.
constexpr unsigned kHighestLevel = std::size(logLevel) - 1;

constexpr const char kErrorMarker[] = " (vsnprintf error) ";
constexpr size_t kErrorMarkerLength = sizeof kErrorMarker - 1;
constexpr const char kTruncatedMarker[] = " (truncated) ";
constexpr size_t kTruncatedMarkerLength = sizeof kTruncatedMarker - 1;
constexpr const char kRedacted[] = "<user>";

// Direct outputs are gated by the tag level and the tag filter; buffered ones are gated only by
// the file level.
constexpr unsigned kDirectOutputs = XLOG_OUTPUT_STDOUT | XLOG_OUTPUT_CONSOLE;
constexpr unsigned kBufferedOutputs = XLOG_OUTPUT_FILE | XLOG_OUTPUT_MEMORY;

long long microseconds(std::chrono::nanoseconds since) {
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

// The marker rule: a failed or overlong formatting result is marked inside the buffer.
int apply_markers(char* buffer, size_t size, const char* format, int result) {
    // vsnprintf reports the full length it needed, so result >= size means the text was cut; a
    // result that fits is returned unchanged.
    if (result >= 0 && static_cast<size_t>(result) < size) {
        return result;
    }
    if (size <= kErrorMarkerLength) {
        // Too small for a marker: keep what fits.
        if (size > 0) {
            buffer[size - 1] = '\0';
        }
        return size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
    }
    if (result < 0) {
        buffer[size - 1] = '\0';
        // The error marker goes after the text so far, moved back so it ends at the last byte.
        // Example: the marker is 19 characters, so with size 30 and 5 characters written it goes
        // at 5 and the result is 24; with 25 written it goes at 10.
        size_t position = std::min(std::strlen(buffer), size - kErrorMarkerLength - 1);
        std::memcpy(buffer + position, kErrorMarker, kErrorMarkerLength + 1);
        result = static_cast<int>(position + kErrorMarkerLength);
    } else {
        // A cut text has its tail overwritten by the 13-character marker. Example: size 1024 puts
        // it at 1010, and the result is 1023, the full used length.
        std::memcpy(buffer + size - kTruncatedMarkerLength - 1, kTruncatedMarker, kTruncatedMarkerLength + 1);
        result = static_cast<int>(size - 1);
    }
    size_t formatLength = std::strlen(format);
    // When the format ended with a newline, the marker's last character becomes one, so the line
    // ends the same way.
    if (formatLength > 0 && format[formatLength - 1] == '\n' && result > 0) {
        buffer[result - 1] = '\n';
    }
    return result;
}

// Takes the settings once per initialisation; the current values are the defaults.
void initialise_from_settings() {
    // Current values go in as fallbacks, so values set before the first trace survive when no
    // setting exists.
    unsigned enabled = gEnableTracing;
    unsigned level = gTracingLevel;
    unsigned output = gTracingOutput;
    XLogPlatformSpecific::getLogSettings(enabled, level, output);
    gTracingLevel = level;
    gTracingOutput = output;
    gEnableTracing = enabled;
    if (enabled) {
        xLogInit();
    }
}

// Cached user name for redaction; present lets later calls skip the lock once the first lookup is
// done.
struct Username {
    std::mutex mutex; // guards the first fetch of name
    std::string name;
    std::atomic<bool> present{false};
};

Username& username() {
    static xlog_support::NoDestructor<Username> cached;
    return cached.get();
}

} // namespace

// Recognises a text starting with "-name- ": name points past the first dash, and the return
// covers both dashes and the blank. Example: "-net- open" gives name "net", length 3 and return 6;
// "-net open" and "--x" give 0.
size_t xlog_tag_prefix(const char* text, const char** name, size_t* nameLength) {
    if (text[0] != '-') {
        return 0;
    }
    size_t end = 1;
    while (text[end] != '\0' && text[end] != ' ' && text[end] != '-') {
        ++end;
    }
    if (text[end] != '-' || end == 1 || text[end + 1] != ' ') {
        return 0;
    }
    *name = text + 1;
    *nameLength = end - 1;
    return end + 2;
}

// Returns how much of text a leading copy of name covers, plus one following blank, or 0. Example:
// text "open file" with name "open" and length 4 gives 5.
size_t xlog_matching_name_length(const char* text, const char* name, size_t length) {
    if (length == 0 || std::strncmp(text, name, length) != 0) {
        return 0;
    }
    // strncmp stops at the end of text, so a shorter text has already failed above.
    return text[length] == ' ' ? length + 1 : length;
}

// Finds the function name in a signature. Parentheses are matched from the end to skip the
// parameter list, and the name starts after the last blank or star. Example: "void Cls::run(int)",
// when kNamespacePrefix does not match, returns 5, with nameLength 8 ("Cls::run") and classLength
// 5 ("Cls::").
size_t xlog_extract_class_func(const char* signature, size_t* classLength, size_t* nameLength) {
    size_t end = std::strlen(signature);
    if (end > 0 && signature[end - 1] == ')') {
        size_t depth = 0;
        size_t match = 0;
        for (size_t i = end; i-- > 0;) {
            if (signature[i] == ')') {
                ++depth;
            } else if (signature[i] == '(' && --depth == 0) {
                match = i;
                break;
            }
        }
        end = match;
    }
    size_t start = end;
    while (start > 0 && signature[start - 1] != ' ' && signature[start - 1] != '*') {
        --start;
    }
    const size_t prefixLength = sizeof kNamespacePrefix - 1;
    if (end - start >= prefixLength && std::strncmp(signature + start, kNamespacePrefix, prefixLength) == 0) {
        start += prefixLength;
    }
    const char* colon = std::strchr(signature + start, ':');
    *classLength = colon && colon[1] == ':' ? static_cast<size_t>(colon - (signature + start)) + 2 : 0;
    *nameLength = end - start;
    return start;
}

// Strips a leading repeat of the function name from the message: first the name after the class,
// then the full name, each with one blank. Example: name "Cls::run" with class length 5 turns "run
// done" into "done".
const char* xlog_trim_function_name(const char* text, const char* name, size_t classLength,
                                    size_t nameLength) {
    if (classLength < nameLength) {
        text += xlog_matching_name_length(text, name + classLength, nameLength - classLength);
    }
    return text + xlog_matching_name_length(text, name, nameLength);
}

// Either formatter's result goes through the marker rule, so the return is the length actually in
// the buffer.
int vsnprintf_logerr(bool platformFormat, char* buffer, size_t size, const char* format, va_list arguments) {
    int result =
        platformFormat
            ? static_cast<int>(XLogPlatformSpecific::vsnprintf_logerr(buffer, size, format, arguments))
            : std::vsnprintf(buffer, size, format, arguments);
    return apply_markers(buffer, size, format, result);
}

int snprintf_logerr(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = vsnprintf_logerr(false, buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

bool xTrace2a(const char* tag, unsigned level, const char* function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool result = xTrace2b(false, tag, level, function, format, arguments);
    va_end(arguments);
    return result;
}

bool xTrace2b(bool platformFormat, const char* tag, unsigned level, const char* function, const char* format,
              va_list arguments) {
    // A plain load first: the exchange would make every call write the shared flag.
    if (!gInitialized.load(std::memory_order_relaxed) && !gInitialized.exchange(true)) {
        // Only the thread that wins the exchange reads the settings; others go on at once and may
        // still see the defaults meanwhile.
        initialise_from_settings();
    }
    if (gEnableTracing == 0) {
        return true;
    }
    const long long monotonic_us = microseconds(std::chrono::steady_clock::now().time_since_epoch());
    const long long wallclock_us = microseconds(std::chrono::system_clock::now().time_since_epoch());
    const unsigned output = gTracingOutput.load(std::memory_order_relaxed);
    const unsigned tagLevel = gLogTagLevel.load(std::memory_order_relaxed);
    const unsigned fileLevel = gFileLevel.load(std::memory_order_relaxed);

    // Lower levels are more severe (0 is ERROR), so a message passes a gate when its level is at
    // or below that gate's level.
    bool direct = (output & kDirectOutputs) != 0 && tagLevel >= level;
    const bool buffered = (output & kBufferedOutputs) != 0 && fileLevel >= level;

    const char* prefixTag = nullptr;
    size_t prefixTagLength = 0;
    size_t prefixLength = 0;
    if (direct) {
        // A "-name- " prefix in the format overrides the tag argument for filtering; an empty
        // effective tag skips the filter and stays direct.
        prefixLength = xlog_tag_prefix(format, &prefixTag, &prefixTagLength);
        std::string_view effective =
            prefixLength ? std::string_view(prefixTag, prefixTagLength) : std::string_view(tag ? tag : "");
        if (!effective.empty()) {
            direct = TagFilter::instance().admits(
                effective, level, gTracingLevel.load(std::memory_order_relaxed), !LogBuffer::shutting_down());
        }
    }
    if (!direct && !buffered) {
        return true;
    }

    char text[kLineSize];
    const int length = vsnprintf_logerr(platformFormat, text, sizeof text, format, arguments);

    if (buffered) {
        const unsigned threadId = XLogPlatformSpecific::getThreadId();
        const char* tagText = tag ? tag : "";
        xlog_output_to_sink(monotonic_us, wallclock_us, threadId, level, tagText, function,
                            std::string_view(text, static_cast<size_t>(length)));
        if (!LogBuffer::insert(monotonic_us, wallclock_us, threadId, level, tagText, function, text,
                               static_cast<std::uint32_t>(length))) {
            // A failed insert returns false before any direct output.
            return false;
        }
    }
    if (direct) {
        size_t classLength = 0;
        size_t nameLength = 0;
        const char* name = function + xlog_extract_class_func(function, &classLength, &nameLength);
        // The text carries the prefix exactly as the format did.
        const size_t textPrefix = prefixLength ? xlog_tag_prefix(text, &prefixTag, &prefixTagLength) : 0;
        const char* message = xlog_trim_function_name(text + textPrefix, name, classLength, nameLength);
        const char* levelName = logLevel[std::min(level, kHighestLevel)];
        char line[kLineSize];
        // Example lines: "INFO - Cls::run -net- done" with a prefix and "INFO - Cls::run done"
        // without one.
        if (textPrefix) {
            snprintf_logerr(line, sizeof line, "%s - %.*s -%.*s- %s\n", levelName,
                            static_cast<int>(nameLength), name, static_cast<int>(prefixTagLength), prefixTag,
                            message);
        } else {
            snprintf_logerr(line, sizeof line, "%s - %.*s %s\n", levelName, static_cast<int>(nameLength),
                            name, message);
        }
        const unsigned now = gTracingOutput.load(std::memory_order_relaxed);
        if (now & XLOG_OUTPUT_STDOUT) {
            std::fputs(line, stdout);
            if (LogBuffer::shutting_down()) {
                std::fflush(stdout);
            }
        }
        if (now & XLOG_OUTPUT_CONSOLE) {
            XLogPlatformSpecific::outputToConsole(line);
        }
    }
    return true;
}

void EnableLogging(bool on) {
    // Forces file output at the default file level, and clears gInitialized so the next trace
    // reads the settings again with these values as fallbacks.
    gEnableTracing = on ? 1 : 0;
    gTracingOutput = XLOG_OUTPUT_FILE;
    gFileLevel = kDefaultFileLevel;
    gInitialized = false;
}

void SetTraceOutput(unsigned flags) {
    const unsigned old = gTracingOutput;
    // The first trace goes out under the old flags, the second under the new ones.
    XLOG_TRACE("xlog", 2, "about to change flags from 0x%x to 0x%x", old, flags);
    gTracingOutput = flags;
    LogBuffer::set_continuous_output((flags & XLOG_OUTPUT_FILE) != 0);
    if (!(flags & XLOG_OUTPUT_FILE) && xlog_file_is_open()) {
        xlog_close_file();
    } else if ((flags & XLOG_OUTPUT_FILE) && !xlog_file_is_open()) {
        open_logfile(nullptr);
    }
    XLOG_TRACE("xlog", 2, "changed flags from 0x%x to 0x%x", old, flags);
}

// Keeps empty fields: "a  b" with two blanks gives "a", "", "b"; an empty text gives no items and
// 0.
unsigned split(const std::string& text, std::vector<std::string>& out, char separator) {
    out.clear();
    if (text.empty()) {
        return 0;
    }
    size_t start = 0;
    for (size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, start)) {
        out.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    out.push_back(text.substr(start));
    return static_cast<unsigned>(out.size());
}

void xLogInit() {
    std::string tags;
    unsigned tagLevel = gLogTagLevel;
    std::vector<std::string> items;
    if (XLogPlatformSpecific::initTags(tags, tagLevel)) {
        // Without a stored list, items stays empty; apply then creates both sets and leaves
        // all-off as it was.
        split(tags, items, ' ');
    }
    gLogTagLevel = tagLevel;
    TagFilter::instance().apply(items);

    const unsigned output = gTracingOutput;
    LogBuffer::set_continuous_output((output & XLOG_OUTPUT_FILE) != 0);
    if (output & XLOG_OUTPUT_FILE) {
        open_logfile(nullptr);
        XLogPlatformSpecific::purgeOldLogFiles(xlog_procname().c_str(), kLibraryName);
    } else {
        xlog_info();
    }
}

void includeOnlyTags(std::vector<std::string>& tags) {
    // Requests arriving after shutdown are ignored, so a released filter is not switched back to
    // include-only.
    if (LogBuffer::shutting_down()) {
        return;
    }
    TagFilter::instance().includeOnly(tags);
}

void disableTagFiltering() {
    XLOG_TRACE("xlog", 2, "freeing tag info");
    TagFilter::instance().release();
    XLOG_TRACE("xlog", 2, "all tags enabled");
}

std::string RedactUsername(const std::string& text) {
    Username& user = username();
    // present is set only after name is stored under the lock; a failed lookup leaves the name
    // empty, and redaction stays off for good.
    if (!user.present) {
        std::lock_guard lock(user.mutex);
        if (user.name.empty()) {
            user.name = XLogPlatformSpecific::username();
        }
        user.present = true;
    }
    std::string copy = text;
    if (user.name.empty()) {
        return copy;
    }
    for (size_t found = copy.find(user.name); found != std::string::npos;
         found = copy.find(user.name, found + sizeof kRedacted - 1)) {
        copy.replace(found, user.name.size(), kRedacted);
    }
    return copy;
}

// Returns true on failure so callers can branch on it; the failure is traced at level 0.
bool xAssert(bool condition, const char* expression, const char* file, int line) {
    if (condition) {
        return false;
    }
    XLOG_TRACE("xlog", 0, "%s(%d): ASSERT FAILURE! Expression: %s\n", file, line, expression);
    return true;
}

void XLogUnbuffer() {
    // The buffer shuts down first, then the filter is released, after which every tag passes.
    LogBuffer::shutdown();
    disableTagFiltering();
}

void XLogShutdown() {
    XLogUnbuffer();
}

} // namespace XLOG_NAMESPACE
