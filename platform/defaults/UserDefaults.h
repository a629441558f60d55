#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Preference values of one domain, kept as an XML property list in the user's Preferences folder:
// ${XDG_CONFIG_HOME:-~/.config}/<domain>.plist. Each lookup reads the file again. A missing,
// malformed, binary or oversized file (FileLimits.h), a missing key, or a value of a kind that does
// not convert reads as absent; all but the missing are damage, told to DamagedFiles. Understood
// values: <true/>, <false/>, <integer>, <real> and <string>; a string counts for a boolean or a
// number only when its whole text converts. Nothing here writes the file.
class UserDefaults {
public:
    explicit UserDefaults(std::string domain) : m_domain(std::move(domain)) {}

    // The process's own domain (the standard user defaults), named after the executable.
    static UserDefaults standard() { return UserDefaults(executable_name()); }

    // The executable's base name, from /proc/self/exe (not argv[0], not the 15-character comm).
    static std::string executable_name();

    const std::string& domain() const { return m_domain; }
    // Empty when the user's Preferences folder is unknown.
    std::filesystem::path path() const;

    std::optional<bool> read_bool(std::string_view key) const;
    std::optional<std::int64_t> read_integer(std::string_view key) const;
    std::optional<double> read_real(std::string_view key) const;
    std::optional<std::string> read_string(std::string_view key) const;

private:
    std::string m_domain;
};

} // namespace platform
