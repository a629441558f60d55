#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace legacy {

// A parsed firmware version. A major version of 0 counts as no known version everywhere.
struct FirmwareVersion {
    char name[4] = {'U', 'N', 'K', '\0'};
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t variant = 0; // never parsed from text
    std::uint16_t blMajor = 0;
    std::uint16_t blMinor = 0;

    FirmwareVersion() = default;
    // Reads "NAME_major_minor_build_blMajor_blMinor" (hexadecimal numbers); parsing stops at the
    // first missing piece, leaving the rest as they were.
    explicit FirmwareVersion(const char* text);

    // "%s_%03x_%03x_%05x" of name, major, minor and build.
    std::string Text() const;
    // "BL_%03x_%03x" of the bootloader parts.
    std::string BootloaderText() const;
};

// Copies text into a fixed field, cut to fit and always terminated.
template <std::size_t N>
void CopyField(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text == nullptr ? "" : text);
}
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    CopyField(field, text.c_str());
}

} // namespace legacy
