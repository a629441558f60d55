#pragma once

// Reads one trace-log instance's file back as columns, for the trace-log tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace xlogtest {

struct FileLine {
    std::string monotonic;
    std::string localTime;
    std::string pid;
    std::string origin; // "<thread>.library.procname"
    std::string level;
    std::string tag;  // padded to 20 characters
    std::string text; // function name (or ">"), a blank, the line's text
};

std::filesystem::path log_folder();
// The files of one instance ("devio" or "dfu") in the log folder.
std::vector<std::filesystem::path> log_files(std::string_view library);
std::vector<FileLine> read_lines(const std::filesystem::path& file);
// The lines of the instance's only file; fails the test when there is not exactly one.
std::vector<FileLine> instance_lines(std::string_view library);
// Whether some line's text column is exactly this.
bool has_text(const std::vector<FileLine>& lines, std::string_view text);

// The value element of an integer setting.
std::string integer(unsigned value);

// Writes an XML property list with these raw key/value-element pairs.
void write_plist(const std::filesystem::path& file,
                 const std::vector<std::pair<std::string, std::string>>& entries);
// The standard user defaults of this test process, and the trace log's shared preferences file.
std::filesystem::path own_defaults_plist();
std::filesystem::path xlog_plist();

} // namespace xlogtest
