#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace platform {

// XML property lists as whole documents: nested dictionaries of integers, reals, booleans, strings
// and data (kept as its base64 text), read from a file; and a dictionary of integers written to one.
struct PlistValue;
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;

struct PlistValue {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, PlistDictionary> value;

    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
};

// The root dictionary of the file. None when the file is missing, not a regular file, larger than
// kLargestSettingsFile, not well-formed XML, binary, has another root, holds an element this reader
// does not know or an integer that does not convert, or nests dictionaries or arrays deeper than
// kDeepestNesting (FileLimits.h): a damaged file reads as absent, whole, and is told to DamagedFiles.
std::optional<PlistDictionary> read_plist_dictionary(const std::filesystem::path& file);

// The value at the end of a path of keys through nested dictionaries, or null.
const PlistValue* plist_lookup(const PlistDictionary& root, std::initializer_list<std::string_view> keys);

// Writes root (keys in ascending order, one <integer> each) to a temporary sibling and renames it into
// place, so readers see the old file or the new one. False when either step fails, with `error` set to
// the system's reason (cleared on success).
bool write_plist_integers(const std::filesystem::path& file, const std::map<std::string, int>& root,
                          std::error_code& error);

} // namespace platform
