/*
 * Helpers shared by the log tests find the log folder and a library's .dblog files, then parse
 * their tab-separated lines into seven-field FileLine records. They also write user-defaults
 * plists whose entries the tests write before calling EnableLogging. read_lines skips an
 * unfinished last line, so it can be called while other threads still write.
 */
#include "LogLines.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/defaults/UserDefaults.h"
#include "platform/folders/UserFolders.h"

namespace xlogtest {

namespace {

// std::getline yields no column after a trailing tab, so a line ending in a tab gives one column
// fewer.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> columns;
    std::string column;
    std::istringstream in(line);
    while (std::getline(in, column, '\t')) {
        columns.push_back(column);
    }
    return columns;
}

} // namespace

std::filesystem::path log_folder() {
    return platform::user_folder(platform::UserFolder::Logs) / "xlog_kestrane";
}

std::vector<std::filesystem::path> log_files(std::string_view library) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // For library "devio", this matches names ending in "_devio.dblog".
    const std::string suffix = std::string("_").append(library).append(".dblog");
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(log_folder(), error)) {
        if (entry.path().filename().string().ends_with(suffix)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::vector<FileLine> read_lines(const std::filesystem::path& file) {
    std::vector<FileLine> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // getline sets eof only when the last line ends without a newline.
        if (in.eof()) {
            break; // no newline yet: a line another thread is still writing
        }
        auto columns = split_tabs(line);
        EXPECT_EQ(columns.size(), 7u) << "line: " << line;
        // Resizing pads or truncates to seven, so the indexing below stays in range even after the
        // expectation fails.
        columns.resize(7);
        lines.push_back({columns[0], columns[1], columns[2], columns[3], columns[4], columns[5], columns[6]});
    }
    return lines;
}

std::vector<FileLine> instance_lines(std::string_view library) {
    auto files = log_files(library);
    EXPECT_EQ(files.size(), 1u) << "log files of " << library;
    // Fewer or more than one matching file gives an empty list after the failed expectation.
    return files.size() == 1 ? read_lines(files.front()) : std::vector<FileLine>{};
}

bool has_text(const std::vector<FileLine>& lines, std::string_view text) {
    for (const FileLine& line : lines) {
        if (line.text == text) {
            return true;
        }
    }
    return false;
}

// For example, integer(8) gives "<integer>8</integer>".
std::string integer(unsigned value) {
    return "<integer>" + std::to_string(value) + "</integer>";
}

// The file is overwritten. Each value is raw plist XML, written unescaped right after its key.
void write_plist(const std::filesystem::path& file,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        out << "  <key>" << key << "</key>" << value << "\n";
    }
    out << "</dict>\n</plist>\n";
}

std::filesystem::path own_defaults_plist() {
    return platform::UserDefaults::standard().path();
}

std::filesystem::path xlog_plist() {
    return platform::UserDefaults("com.kestrane.xlog").path();
}

} // namespace xlogtest
