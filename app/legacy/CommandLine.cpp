/*
 * Finds a key in a lower-cased copy of a command line and copies the value that follows it,
 * keeping the value's own case.
 */
#include "app/legacy/CommandLine.h"

#include <cctype>
#include <cstring>

#include "app/legacy/FirmwareVersion.h"

namespace legacy {

namespace command_line_detail {

constexpr std::size_t kLongestText = 79;

} // namespace command_line_detail

// Example: for the line "/Mode=Fast /x" and the key "/mode=", the lowered copy finds the key at 0.
// The value is then read from the caller's line up to the space, giving "Fast".
int GetCommandLineParam(const char* commandLine, const char* key, char* value) {
    if (commandLine == nullptr || key == nullptr || value == nullptr || *commandLine == '\0' || *key == '\0') {
        return 0;
    }
    // The lowered copy holds at most 79 characters plus the terminator.
    char lowered[command_line_detail::kLongestText + 1];
    CopyField(lowered, commandLine);
    for (char* c = lowered; *c != '\0'; ++c) {
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    const char* found = std::strstr(lowered, key);
    if (found == nullptr) {
        return 0;
    }
    // The value is measured in the caller's line, whose length the lowered copy may have cut.
    const char* start = commandLine + (found - lowered) + std::strlen(key);
    const char* end = nullptr;
    // A quoted value ends at the next quote and may contain spaces; without a closing quote
    // nothing is returned.
    if (*start == '"') {
        ++start;
        end = std::strchr(start, '"');
        if (end == nullptr) {
            return 0;
        }
    } else {
        end = start + std::strcspn(start, " ");
    }
    const auto length = static_cast<std::size_t>(end - start);
    // 79 characters plus the terminator fill the caller's 80-character field.
    if (length > command_line_detail::kLongestText) {
        return 0;
    }
    std::memcpy(value, start, length);
    value[length] = '\0';
    return 1;
}

} // namespace legacy
