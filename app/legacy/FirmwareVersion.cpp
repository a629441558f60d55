/*
 * Parses underscore-separated hexadecimal version text into a FirmwareVersion and formats its
 * parts back as fixed-width hexadecimal text.
 */
#include "app/legacy/FirmwareVersion.h"

#include <cstdlib>
#include <cstring>

namespace legacy {

namespace firmware_version_detail {

// Input longer than this is cut before it is split, so any piece past the cut is lost.
constexpr std::size_t kParsedLength = 79;

// The token is read in base 16; a token with no hexadecimal digits yields 0, and the result is
// narrowed to the field's type.
template <typename T>
void set_hex(T& field, const char* token) {
    field = static_cast<T>(std::strtoul(token, nullptr, 16));
}

} // namespace firmware_version_detail

FirmwareVersion::FirmwareVersion(const char* text) {
    if (text == nullptr) {
        return;
    }
    char copy[firmware_version_detail::kParsedLength + 1];
    CopyField(copy, text);
    char* rest = nullptr;
    const char* token = strtok_r(copy, "_", &rest);
    if (token == nullptr) {
        return;
    }
    CopyField(name, token);
    std::uint16_t major16 = 0;
    std::uint16_t minor16 = 0;
    // The fields are filled in this order, so "ABC_1a_2_3" gives major 0x1a, minor 2 and build 3,
    // and leaves both bootloader parts as they were.
    std::uint16_t* const numbers[] = {&major16, &minor16, &build, &blMajor, &blMinor};
    std::size_t parsed = 0;
    for (auto* field : numbers) {
        token = strtok_r(nullptr, "_", &rest);
        if (token == nullptr) {
            break;
        }
        firmware_version_detail::set_hex(*field, token);
        ++parsed;
    }
    // major and minor are read through 16-bit temporaries, cut to 8 bits, and set only when their
    // piece was present.
    if (parsed > 0) {
        major = static_cast<std::uint8_t>(major16);
    }
    if (parsed > 1) {
        minor = static_cast<std::uint8_t>(minor16);
    }
}

std::string FirmwareVersion::Text() const {
    char text[80];
    // For name "ABC", major 0x1a, minor 2 and build 3, this gives "ABC_01a_002_00003".
    std::snprintf(text, sizeof text, "%s_%03x_%03x_%05x", name, major, minor, build);
    return text;
}

std::string FirmwareVersion::BootloaderText() const {
    char text[80];
    std::snprintf(text, sizeof text, "BL_%03x_%03x", blMajor, blMinor);
    return text;
}

} // namespace legacy
