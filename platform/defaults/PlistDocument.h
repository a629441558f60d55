#pragma once

#include <filesystem>
#include <pugixml.hpp>

namespace platform {

// A property-list file as an XML document: read as read_regular_file reads it (SettingsFile.h),
// well-formed, and with dictionaries and arrays nested no deeper than kDeepestNesting (FileLimits.h).
// False when the file is missing or damaged; damage is told to DamagedFiles.
bool load_plist_document(const std::filesystem::path& file, pugi::xml_document& document);

} // namespace platform
