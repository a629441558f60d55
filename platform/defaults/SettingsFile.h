#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The one way the system reads its settings, cache and consent files at start-up. Each reads as
// absent when it is missing; when it is damaged (FileLimits.h) it reads as absent too, and what was
// wrong is told to DamagedFiles, once per file and run.

// The whole content of a regular file, or none. The open does not wait: a FIFO or device placed at
// the path would otherwise block the reader. A path that is not a regular file (a folder, a FIFO, a
// device, a link to one), a file that cannot be opened or read, and one larger than
// kLargestSettingsFile are damaged.
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// read_regular_file's content of a JSON file; objects and arrays nested more than kDeepestNesting
// deep make it damaged.
std::optional<std::string> read_json_file(const std::filesystem::path& file);

} // namespace platform
