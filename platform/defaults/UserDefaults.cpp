/*
 * Answers each typed lookup by reading the domain's property list afresh. path() places the file
 * in the Preferences folder, find_entry loads it and scans its dictionary for the key, and
 * read_entry hands the raw element to a per-type converter. The converters share the text parsers
 * below, which trim blanks and accept a value only when its whole text converts. A file without a
 * plist dictionary, or a value whose kind or text does not convert, is reported to DamagedFiles; a
 * missing key is simply absent.
 */
#include "platform/defaults/UserDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <pugixml.hpp>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/PlistDocument.h"
#include "platform/folders/UserFolders.h"

namespace platform {

namespace {

constexpr const char* kPlistExtension = ".plist";

// The raw value element of a key, or none. The file is a <plist> holding one <dict> of
// alternating <key> and value elements.
struct PlistEntry {
    std::string kind; // element name: true, false, integer, real, string
    std::string text;
};

std::optional<PlistEntry> find_entry(const std::filesystem::path& file, std::string_view key) {
    pugi::xml_document document;
    if (!load_plist_document(file, document)) {
        return std::nullopt;
    }
    pugi::xml_node dict = document.child("plist").child("dict");
    if (!dict) {
        DamagedFiles::instance().report(file, "no plist of one dictionary");
        return std::nullopt;
    }
    // Keys are matched exactly and the first matching <key> wins, so a duplicate later in the
    // dictionary is never seen.
    for (pugi::xml_node node = dict.first_child(); node; node = node.next_sibling()) {
        if (std::strcmp(node.name(), "key") != 0 || key != node.child_value()) {
            continue;
        }
        // Text and comment nodes between a <key> and its value are skipped; the value taken is the
        // next element, whatever its name.
        pugi::xml_node value = node.next_sibling();
        while (value && value.type() != pugi::node_element) {
            value = value.next_sibling();
        }
        if (!value) {
            return std::nullopt;
        }
        return PlistEntry{value.name(), value.child_value()};
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // Example: " 42\n" has first 1 and last 2, giving "42".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::string copy(trimmed(text));
    if (copy.empty()) {
        return std::nullopt;
    }
    // Decimal, as property lists write integers (a leading zero is not octal), or hexadecimal after "0x".
    const size_t sign = copy[0] == '-' || copy[0] == '+' ? 1 : 0;
    // Example: "-0x1F" has sign 1 and finds '0' then 'x' (ORing 0x20 lowers 'X'), so strtoll in
    // base 16 reads -31; "010" stays decimal and reads 10.
    const bool hex = copy.size() > sign + 1 && copy[sign] == '0' && (copy[sign + 1] | 0x20) == 'x';
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(copy.c_str(), &end, hex ? 16 : 10);
    // Out-of-range text sets errno, and any character left after the number, as in "12abc", makes
    // the whole text not convert.
    if (errno != 0 || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_real(std::string_view text) {
    std::string copy(trimmed(text));
    if (copy.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // strtod also reads "inf" and "nan"; the finiteness check refuses them.
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parse_bool(std::string_view text) {
    std::string copy(trimmed(text));
    for (const char* yes : {"true", "yes"}) {
        if (strcasecmp(copy.c_str(), yes) == 0) {
            return true;
        }
    }
    for (const char* no : {"false", "no"}) {
        if (strcasecmp(copy.c_str(), no) == 0) {
            return false;
        }
    }
    // Any integer text counts: "0" reads false, "2" reads true, and "maybe" reads as absent.
    if (auto number = parse_integer(copy)) {
        return *number != 0;
    }
    return std::nullopt;
}

// The key's value as `convert` reads it; a value present but of a kind that does not read as the
// kind asked for makes the file damaged.
template <typename Convert>
auto read_entry(const std::filesystem::path& file, std::string_view key, const char* wanted, Convert convert)
    -> decltype(convert(std::declval<const PlistEntry&>())) {
    const auto entry = find_entry(file, key);
    if (!entry) {
        return std::nullopt;
    }
    auto value = convert(*entry);
    if (!value) {
        // Only a present value that fails to convert is reported here; the message names the key
        // and the element, such as a <string> that does not read as an integer.
        DamagedFiles::instance().report(file, "the value of \"" + std::string(key) + "\" is a <" +
                                                  entry->kind + "> that does not read as " + wanted);
    }
    return value;
}

} // namespace

std::string UserDefaults::executable_name() {
    char path[PATH_MAX];
    // readlink does not terminate its text, so one byte is kept for the terminator. A failure
    // gives an empty name, which leaves standard() with an empty domain and path() empty.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    path[length] = '\0';
    return std::filesystem::path(path).filename().string();
}

std::filesystem::path UserDefaults::path() const {
    std::filesystem::path folder = user_folder(UserFolder::Preferences);
    if (folder.empty() || m_domain.empty()) {
        return {};
    }
    return folder / (m_domain + kPlistExtension);
}

std::optional<bool> UserDefaults::read_bool(std::string_view key) const {
    return read_entry(path(), key, "a boolean", [](const PlistEntry& entry) -> std::optional<bool> {
        if (entry.kind == "true" || entry.kind == "false") {
            return entry.kind == "true";
        }
        if (entry.kind == "integer") {
            // An integer or real reads true when it is not zero: "0x0" and "0.0" read false.
            if (auto number = parse_integer(entry.text)) {
                return *number != 0;
            }
        } else if (entry.kind == "real") {
            if (auto number = parse_real(entry.text)) {
                return *number != 0.0;
            }
        } else if (entry.kind == "string") {
            return parse_bool(entry.text);
        }
        return std::nullopt;
    });
}

std::optional<std::int64_t> UserDefaults::read_integer(std::string_view key) const {
    return read_entry(path(), key, "an integer", [](const PlistEntry& entry) -> std::optional<std::int64_t> {
        if (entry.kind == "true" || entry.kind == "false") {
            return entry.kind == "true" ? 1 : 0;
        }
        if (entry.kind == "integer" || entry.kind == "string") {
            return parse_integer(entry.text);
        }
        if (entry.kind == "real") {
            auto number = parse_real(entry.text);
            // The bounds keep the value inside the int64 range before the cast, which truncates
            // toward zero: "3.9" gives 3, "-3.9" gives -3, and 1e19 does not convert.
            if (number && *number >= -9.2e18 && *number <= 9.2e18) {
                return static_cast<std::int64_t>(*number);
            }
        }
        return std::nullopt;
    });
}

std::optional<double> UserDefaults::read_real(std::string_view key) const {
    return read_entry(path(), key, "a number", [](const PlistEntry& entry) -> std::optional<double> {
        if (entry.kind == "true" || entry.kind == "false") {
            return entry.kind == "true" ? 1.0 : 0.0;
        }
        // All three kinds are parsed with strtod, so integer text "7" reads 7.0.
        if (entry.kind == "integer" || entry.kind == "real" || entry.kind == "string") {
            return parse_real(entry.text);
        }
        return std::nullopt;
    });
}

std::optional<std::string> UserDefaults::read_string(std::string_view key) const {
    return read_entry(path(), key, "a string", [](const PlistEntry& entry) -> std::optional<std::string> {
        // Only a <string> converts; numbers and booleans are not turned into text.
        if (entry.kind != "string") {
            return std::nullopt;
        }
        return entry.text;
    });
}

} // namespace platform
