#pragma once

#include <optional>
#include <string>

namespace devio::text_file {

// The whole file; none when it cannot be opened.
std::optional<std::string> read(const std::string& path);

// Written to a temporary sibling and renamed over the file, so that a failed write keeps the old
// file whole and leaves no temporary behind. False when anything failed.
bool replace(const std::string& path, const std::string& text);

} // namespace devio::text_file
