// The purge of old log files of this process name and instance, run when the log file is opened.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "devio/Source/Logging/XLogPlatformSpecific.h"

namespace XLOG_NAMESPACE {

namespace {

// Matches the folder buffer of the file writer, so getLogPath yields the same folder here.
constexpr size_t kPathSize = 300;
constexpr const char kFilePrefix[] = "xlog_";
constexpr const char kFileExtension[] = ".dblog";
// Ages are counted in whole days, rounded down: a file 6 days and 23 hours older than the newest
// has age 6 and is kept, while one 7 days older is removed.
constexpr long long kSecondsPerDay = 86400;
// Files this many whole days older than the newest of their group are kept.
constexpr long long kDaysKept = 6;

struct LogFileEntry {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
};

// The length check makes prefix and suffix not overlap. With suffix "_app_devio.dblog", only names
// starting with "xlog_" and ending in that suffix count, so another process's or library's files
// stay out.
bool takes_part(const std::string& name, const std::string& suffix) {
    return name.size() >= sizeof kFilePrefix - 1 + suffix.size() && name.starts_with(kFilePrefix) &&
           name.ends_with(suffix);
}

} // namespace

void XLogPlatformSpecific::purgeOldLogFiles(const char* processName, const char* libraryName) {
    char folder[kPathSize];
    if (!getLogPath(folder, sizeof folder)) {
        return;
    }
    // Built the same way as the end of the file name format, e.g. "_app_devio.dblog".
    const std::string suffix = std::string("_") + processName + "_" + libraryName + kFileExtension;

    std::vector<LogFileEntry> files;
    // Starts at the system clock's epoch, so any file time found is later than it.
    auto newest = std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
    std::error_code error;
    // A folder error ends the scan quietly, and the files already collected are still judged.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!takes_part(it->path().filename().string(), suffix) || !it->is_regular_file(error)) {
            continue;
        }
        std::error_code timeError;
        // A file whose time cannot be read is neither kept nor removed. It is just left out.
        auto modified = std::filesystem::last_write_time(it->path(), timeError);
        if (timeError) {
            continue;
        }
        files.push_back({it->path(), modified});
        newest = std::max(newest, modified);
    }

    // Ages are measured from the newest file of the group, not from now, so a process that has not
    // run for weeks still keeps its last week of files.
    for (const LogFileEntry& file : files) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(newest - file.modified).count();
        const int age = static_cast<int>(seconds / kSecondsPerDay);
        const std::string shown = RedactUsername(file.path.string());
        if (age > kDaysKept) {
            std::error_code removeError;
            if (std::filesystem::remove(file.path, removeError)) {
                XLOG_TRACE("Untagged", 4, "Purging %d day old log file %s", age, shown.c_str());
            } else {
                XLOG_TRACE("Untagged", 1, "DeleteFile failed on %s", shown.c_str());
            }
        } else {
            XLOG_TRACE("Untagged", 4, "Keeping %d day old log file %s", age, shown.c_str());
        }
    }
}

} // namespace XLOG_NAMESPACE
