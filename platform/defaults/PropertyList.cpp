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

namespace platform {

namespace {

constexpr std::size_t kReadBlock = 4096;
constexpr const char* kTemporarySuffix = ".tmp";

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

pugi::xml_node next_element(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) {
        node = node.next_sibling();
    }
    return node;
}

std::optional<PlistValue> parse_value(pugi::xml_node node, std::size_t depth, std::string& fault);

// `depth` counts the dictionaries around this one. On none, `fault` says what was wrong.
std::optional<PlistDictionary> parse_dictionary(pugi::xml_node dict, std::size_t depth, std::string& fault) {
    if (depth >= kDeepestNesting) {
        fault = "dictionaries nested more than " + std::to_string(kDeepestNesting) + " deep";
        return std::nullopt;
    }
    PlistDictionary entries;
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
        auto value = parse_value(element, depth + 1, fault);
        if (!value) {
            return std::nullopt;
        }
        entries.insert_or_assign(key.child_value(), std::move(*value));
        key = element;
    }
    return entries;
}

template <typename Number>
std::optional<PlistValue> parse_number(std::string_view kind, std::string_view text, std::string& fault) {
    Number number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        fault.clear();
        fault.append(1, '<').append(kind).append("> text that does not convert");
        return std::nullopt;
    }
    return PlistValue{number};
}

std::optional<PlistValue> parse_value(pugi::xml_node node, std::size_t depth, std::string& fault) {
    const std::string_view kind = node.name();
    const std::string_view text = trimmed(node.child_value());
    if (kind == "dict") {
        auto entries = parse_dictionary(node, depth, fault);
        return entries ? std::optional<PlistValue>(PlistValue{std::move(*entries)}) : std::nullopt;
    }
    if (kind == "integer") {
        return parse_number<std::int64_t>(kind, text, fault);
    }
    if (kind == "real") {
        return parse_number<double>(kind, text, fault);
    }
    if (kind == "true" || kind == "false") {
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

} // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    struct OpenFile {
        int fd;
        ~OpenFile() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } open_file{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (open_file.fd < 0 || ::fstat(open_file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto too_large = [&file] {
        DamagedFiles::instance().report(file,
                                        "larger than " + std::to_string(kLargestSettingsFile) + " bytes");
        return std::nullopt;
    };
    if (static_cast<std::uintmax_t>(info.st_size) > kLargestSettingsFile) {
        return too_large();
    }
    std::string content;
    char block[kReadBlock];
    for (;;) {
        const ssize_t count = ::read(open_file.fd, block, sizeof block);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return content;
        }
        // The file may have grown since it was measured.
        if (content.size() + static_cast<std::size_t>(count) > kLargestSettingsFile) {
            return too_large();
        }
        content.append(block, static_cast<std::size_t>(count));
    }
}

std::optional<PlistDictionary> read_plist_dictionary(const std::filesystem::path& file) {
    const auto content = file.empty() ? std::nullopt : read_regular_file(file);
    if (!content) {
        return std::nullopt;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(content->data(), content->size());
    if (!parsed) {
        DamagedFiles::instance().report(file, parsed.description());
        return std::nullopt;
    }
    const pugi::xml_node root = next_element(document.child("plist").first_child());
    if (!root || std::strcmp(root.name(), "dict") != 0 || next_element(root.next_sibling())) {
        DamagedFiles::instance().report(file, "no plist of one dictionary");
        return std::nullopt;
    }
    std::string fault;
    auto entries = parse_dictionary(root, 0, fault);
    if (!entries) {
        DamagedFiles::instance().report(file, fault);
    }
    return entries;
}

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
    const auto failed = [&error](int reason) {
        error.assign(reason, std::generic_category());
        return false;
    };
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
            reason = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (reason == 0 && ::fsync(fd) != 0) {
        reason = errno;
    }
    ::close(fd);
    if (reason == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) {
        reason = errno;
    }
    if (reason != 0) {
        std::remove(temporary.c_str());
        return failed(reason);
    }
    return true;
}

} // namespace platform
