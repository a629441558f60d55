/*
 * Supplies the platform side of the trace log: settings from user defaults and a shared
 * preferences file, process and user identity, the log folder, and output to the system log. Each
 * setting tries the standard defaults under the prefixed key, then the preferences domain under
 * one or more keys, then the caller's fallback. getLogSettings and initTags use the values passed
 * in as those fallbacks.
 */
#include "devio/Source/Logging/XLogPlatformSpecific.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/folders/UserFolders.h"
#include "platform/syslog/SystemLog.h"

namespace XLOG_NAMESPACE {

namespace {

// The shared preferences file of both instances (Preferences/com.kestrane.xlog.plist).
constexpr const char* kPreferencesDomain = "com.kestrane.xlog";
constexpr const char* kLogFolderName = "xlog_kestrane";
constexpr mode_t kLogFolderMode = 0755;
constexpr mode_t kParentFolderMode = 0700;

std::string key_of(std::string_view suffix) {
    return std::string(kKeyPrefix).append(suffix);
}

// One setting: the standard user defaults first (reported in the system log), then the file keys
// in order, then the fallback.
template <typename T, typename Read>
T read_setting(const char* defaultsKey, std::initializer_list<const char*> fileKeys, T fallback, Read read) {
    // Only a value found in the standard defaults is written to the system log, printed as a long
    // long; file values and fallbacks pass silently.
    const std::string key = key_of(defaultsKey);
    if (auto value = read(platform::UserDefaults::standard(), key)) {
        char line[kLineSize];
        std::snprintf(line, sizeof line, "xLog: reading %s, value = %lld", key.c_str(),
                      static_cast<long long>(*value));
        platform::system_log(line);
        return static_cast<T>(*value);
    }
    const platform::UserDefaults file(kPreferencesDomain);
    // The first file key that yields a value wins, so for the enable switch "logging" takes
    // priority over "enableLogging".
    for (const char* fileKey : fileKeys) {
        if (auto value = read(file, key_of(fileKey))) {
            return static_cast<T>(*value);
        }
    }
    return fallback;
}

std::optional<bool> read_bool(const platform::UserDefaults& defaults, const std::string& key) {
    return defaults.read_bool(key);
}

// Integers are kept as unsigned 32-bit values.
std::optional<unsigned> read_unsigned(const platform::UserDefaults& defaults, const std::string& key) {
    if (auto value = defaults.read_integer(key)) {
        // Going through uint32_t keeps the low 32 bits, so a stored -1 reads as 4294967295 rather
        // than failing.
        return static_cast<unsigned>(static_cast<std::uint32_t>(*value));
    }
    return std::nullopt;
}

// The log folder into path, made when missing. A folder that does not fit is refused, never cut:
// a cut path names some other file.
bool log_folder(char* path, size_t size) {
    const std::filesystem::path logs = platform::user_folder(platform::UserFolder::Logs);
    // With size zero nothing could be written, and an empty Logs location gives no folder.
    if (logs.empty() || size == 0) {
        return false;
    }
    const int length = std::snprintf(path, size, "%s/%s/", logs.c_str(), kLogFolderName);
    // snprintf returns the length it needed, so a value equal to or above size means the text was
    // cut and the path is refused. Example: size 32 and a 40-character path give 40, refused.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        return false;
    }
    const std::filesystem::path folder = logs / kLogFolderName;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return true;
    }
    // Parents first, then the log folder. If mkdir fails, path is already filled but false is
    // returned, and getLogPath then empties it.
    return platform::create_folders(logs, kParentFolderMode) && ::mkdir(folder.c_str(), kLogFolderMode) == 0;
}

} // namespace

bool IsLogEnabled(bool fallback) {
    return read_setting("logging", {"logging", "enableLogging"}, fallback, read_bool);
}

unsigned GetTracingLevel(unsigned fallback) {
    return read_setting("loggingLevel", {"loggingLevel"}, fallback, read_unsigned);
}

unsigned GetTracingOutput(unsigned fallback) {
    return read_setting("loggingOutput", {"loggingOutput", "tracingOutput"}, fallback, read_unsigned);
}

// Unlike the other settings, the tag level is read only from the preferences file, never from the
// standard defaults.
unsigned GetLogTagLevel(unsigned fallback) {
    return read_unsigned(platform::UserDefaults(kPreferencesDomain), key_of("logTagLevel"))
        .value_or(fallback);
}

void XLogPlatformSpecific::getLogSettings(unsigned& enabled, unsigned& level, unsigned& output) {
    enabled = IsLogEnabled(enabled != 0) ? 1 : 0;
    level = GetTracingLevel(level);
    output = GetTracingOutput(output);
}

bool XLogPlatformSpecific::initTags(std::string& tags, unsigned& tagLevel) {
    const platform::UserDefaults file(kPreferencesDomain);
    tagLevel = GetLogTagLevel(tagLevel);
    // tagLevel is updated even when no tag list is stored; the return value reports only the list.
    if (auto list = file.read_string(key_of("logTags"))) {
        tags = *list;
        return true;
    }
    return false;
}

void XLogPlatformSpecific::outputToConsole(const char* line) {
    platform::system_log(line);
}

size_t XLogPlatformSpecific::vsnprintf_logerr(char* buffer, size_t size, const char* format,
                                              va_list arguments) {
    // No platform string conversions here: the C formatter is the platform formatter.
    int length = std::vsnprintf(buffer, size, format, arguments);
    // A formatting error is reported as length 0, so the caller's marker rule sees an empty result
    // rather than an error; a cut result still exceeds size.
    return length < 0 ? 0 : static_cast<size_t>(length);
}

void XLogPlatformSpecific::getProcessName(char* buffer, size_t size) {
    if (size == 0) {
        return;
    }
    std::string name = platform::UserDefaults::executable_name();
    std::strncpy(buffer, name.c_str(), size - 1);
    buffer[size - 1] = '\0';
}

unsigned XLogPlatformSpecific::getThreadId() {
    thread_local const unsigned id = static_cast<unsigned>(::gettid());
    return id;
}

int XLogPlatformSpecific::getProcessId() {
    return ::getpid();
}

bool XLogPlatformSpecific::getLogPath(char* path, size_t size) {
    if (log_folder(path, size)) {
        return true;
    }
    if (size > 0) {
        path[0] = '\0';
    }
    outputToConsole("getLogPath failed");
    return false;
}

std::string XLogPlatformSpecific::username() {
    char storage[4096];
    passwd entry{};
    passwd* found = nullptr;
    // The reentrant lookup writes its strings into storage. A lookup error, a too-small buffer or
    // a missing entry gives an empty name.
    if (::getpwuid_r(::geteuid(), &entry, storage, sizeof storage, &found) != 0 || !found ||
        !found->pw_name) {
        return {};
    }
    return found->pw_name;
}

} // namespace XLOG_NAMESPACE
