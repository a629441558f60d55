/*
 * Reads XML property lists in two passes and writes flat dictionaries of integers.
 * load_plist_document reads the file through read_regular_file, parses it with pugixml and rejects
 * deep nesting with a loop that keeps no stack. read_plist_dictionary then converts the one root
 * <dict> into PlistValue trees through the mutually recursive parse_dictionary and parse_value.
 * These record what went wrong in a fault string, which is told to DamagedFiles, and the whole
 * file then reads as absent. plist_lookup walks keys through the result, and write_plist_integers
 * writes a fresh file through a temporary sibling.
 */
#include "platform/defaults/PropertyList.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pugixml.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/FileLimits.h"
#include "platform/defaults/PlistDocument.h"
#include "platform/defaults/SettingsFile.h"

namespace platform {

namespace {

constexpr const char* kTemporarySuffix = ".tmp";

// "  7\n" gives "7": first is 2, the last non-blank is also 2, so one character is kept. Text made
// only of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Skips comments, text and other non-element nodes, which are legal between the <key> and value
// elements of a dictionary.
pugi::xml_node next_element(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) {
        node = node.next_sibling();
    }
    return node;
}

std::optional<PlistValue> parse_value(pugi::xml_node node, std::string& fault);

// Recurses once per nested dictionary: load_plist_document has bounded their depth. On none, `fault`
// says what was wrong.
std::optional<PlistDictionary> parse_dictionary(pugi::xml_node dict, std::string& fault) {
    PlistDictionary entries;
    // Reads keys and values as alternating element siblings; the step at the end of the loop
    // starts the next search after the value just consumed.
    for (pugi::xml_node key = next_element(dict.first_child()); key; key = next_element(key.next_sibling())) {
        if (std::strcmp(key.name(), "key") != 0) {
            fault = std::string("a <") + key.name() + "> where a <key> belongs";
            return std::nullopt;
        }
        const pugi::xml_node element = next_element(key.next_sibling());
        if (!element) {
            fault = std::string("no value for the key \"") + key.child_value() + "\"";
            return std::nullopt;
        }
        auto value = parse_value(element, fault);
        if (!value) {
            return std::nullopt;
        }
        // A key that appears twice keeps its last value.
        entries.insert_or_assign(key.child_value(), std::move(*value));
        // Moving to the value makes the loop's next search start after it, not after the key.
        key = element;
    }
    return entries;
}

template <typename Number>
std::optional<PlistValue> parse_number(std::string_view kind, std::string_view text, std::string& fault) {
    Number number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must convert, so "42" gives 42, while "4x", "1e5" for an integer, or an empty
    // text each give the fault "<integer> text that does not convert".
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        fault.clear();
        fault.append(1, '<').append(kind).append("> text that does not convert");
        return std::nullopt;
    }
    return PlistValue{number};
}

std::optional<PlistValue> parse_value(pugi::xml_node node, std::string& fault) {
    const std::string_view kind = node.name();
    // The trimmed text serves only numbers; strings, data and dates below keep the untrimmed child
    // text.
    const std::string_view text = trimmed(node.child_value());
    if (kind == "dict") {
        auto entries = parse_dictionary(node, fault);
        return entries ? std::optional<PlistValue>(PlistValue{std::move(*entries)}) : std::nullopt;
    }
    if (kind == "integer") {
        return parse_number<std::int64_t>(kind, text, fault);
    }
    if (kind == "real") {
        return parse_number<double>(kind, text, fault);
    }
    if (kind == "true" || kind == "false") {
        // Only the element's name is read, so any content inside <true> or <false> is ignored.
        return PlistValue{kind == "true"};
    }
    if (kind == "string" || kind == "data" || kind == "date") {
        return PlistValue{std::string(node.child_value())};
    }
    if (kind == "array") {
        // Arrays are not looked into; they stand as present values.
        return PlistValue{};
    }
    fault = "an element <" + std::string(kind) + "> this reader does not know";
    return std::nullopt;
}

// Escapes only what element content needs; keys are written between tags, never inside attributes.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// True when dictionaries and arrays nest deeper than kDeepestNesting. The walk keeps no stack of its
// own, so no depth of file can exhaust the reader's.
bool nests_too_deep(const pugi::xml_document& document) {
    const auto container = [](pugi::xml_node node) {
        return node.type() == pugi::node_element &&
               (std::strcmp(node.name(), "dict") == 0 || std::strcmp(node.name(), "array") == 0);
    };
    // Counts the dict and array elements that enclose the current node, itself included. It goes
    // up by one when such a node is entered and down by one when it is left.
    std::size_t depth = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        // The 65th dict or array nested inside the others stops the walk and reports the file.
        if (container(node) && ++depth > kDeepestNesting) {
            return true;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Leave the node, and each parent whose last child it was.
        while (node && node.type() != pugi::node_document) {
            if (container(node)) {
                --depth;
            }
            if (node.next_sibling()) {
                node = node.next_sibling();
                break;
            }
            node = node.parent();
        }
        // Climbing past the last child of the root reaches the document node, which means every
        // node has been visited.
        if (node.type() == pugi::node_document) {
            break;
        }
    }
    return false;
}

} // namespace

bool load_plist_document(const std::filesystem::path& file, pugi::xml_document& document) {
    // An empty path reads as absent without a report, just like a missing file.
    const auto content = file.empty() ? std::nullopt : read_regular_file(file);
    if (!content) {
        return false;
    }
    const pugi::xml_parse_result parsed = document.load_buffer(content->data(), content->size());
    if (!parsed) {
        // Malformed, or a binary list.
        DamagedFiles::instance().report(file, parsed.description());
        return false;
    }
    if (nests_too_deep(document)) {
        DamagedFiles::instance().report(file, "dictionaries or arrays nested more than " +
                                                  std::to_string(kDeepestNesting) + " deep");
        return false;
    }
    return true;
}

// Succeeds only for <plist> holding exactly one element, which must be a <dict>. A missing <plist>
// yields a null node, so that case is reported the same way.
std::optional<PlistDictionary> read_plist_dictionary(const std::filesystem::path& file) {
    pugi::xml_document document;
    if (!load_plist_document(file, document)) {
        return std::nullopt;
    }
    const pugi::xml_node root = next_element(document.child("plist").first_child());
    if (!root || std::strcmp(root.name(), "dict") != 0 || next_element(root.next_sibling())) {
        DamagedFiles::instance().report(file, "no plist of one dictionary");
        return std::nullopt;
    }
    std::string fault;
    auto entries = parse_dictionary(root, fault);
    if (!entries) {
        DamagedFiles::instance().report(file, fault);
    }
    return entries;
}

// With keys {"a","b"}, "a" must hold a dictionary that has "b". If "a" holds an integer, level
// becomes null and the next step returns null. An empty key list returns null.
const PlistValue* plist_lookup(const PlistDictionary& root, std::initializer_list<std::string_view> keys) {
    const PlistDictionary* level = &root;
    const PlistValue* found = nullptr;
    for (const auto key : keys) {
        if (level == nullptr) {
            return nullptr;
        }
        const auto it = level->find(key);
        if (it == level->end()) {
            return nullptr;
        }
        found = &it->second;
        level = found->dictionary();
    }
    return found;
}

bool write_plist_integers(const std::filesystem::path& file, const std::map<std::string, int>& root,
                          std::error_code& error) {
    error.clear();
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : root) {
        out << "\t<key>" << escaped(key) << "</key>\n\t<integer>" << value << "</integer>\n";
    }
    out << "</dict>\n</plist>\n";
    const std::string text = out.str();
    std::filesystem::path temporary = file;
    temporary += kTemporarySuffix;
    // Stores the system's reason in error and returns false, so each failure path stays one
    // statement.
    const auto failed = [&error](int reason) {
        error.assign(reason, std::generic_category());
        return false;
    };
    // O_TRUNC overwrites a temporary file left by an earlier failed write. O_NOFOLLOW refuses a
    // symbolic link at that path, and mode 0600 leaves the new file readable by its owner only.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return failed(errno);
    }
    std::size_t done = 0;
    int reason = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write that returns zero makes no progress, so it counts as ENOSPC rather than
            // looping forever.
            reason = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The data reaches the disk before the rename, so after a power loss the file holds either the
    // old list or the full new one.
    if (reason == 0 && ::fsync(fd) != 0) {
        reason = errno;
    }
    ::close(fd);
    if (reason == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) {
        reason = errno;
    }
    if (reason != 0) {
        // On any failure the temporary file is removed and the old file is left in place.
        std::remove(temporary.c_str());
        return failed(reason);
    }
    return true;
}

} // namespace platform
