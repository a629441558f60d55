#pragma once

#include <cstddef>
#include <string>

#include "platform/defaults/FileLimits.h"

namespace testsupport {

// Files that readers of settings, caches and consent must take as damaged, made by the test that
// needs them rather than kept as files.

// A property list whose root dictionary holds `entries` (raw key and value elements) and, under the
// key "deep", `levels` dictionaries each nested in the one before.
inline std::string nested_plist(std::size_t levels, const std::string& entries = "") {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries;
    text.reserve(text.size() + levels * 25 + 32);
    text += "<key>deep</key>";
    for (std::size_t i = 1; i < levels; ++i) {
        text += "<dict><key>k</key>";
    }
    text += levels > 0 ? "<dict/>" : "<true/>";
    for (std::size_t i = 1; i < levels; ++i) {
        text += "</dict>";
    }
    return text + "</dict></plist>\n";
}

// A JSON object holding `entries` (raw members, each followed by a comma) and, under the member
// "deep", `levels` objects each nested in the one before.
inline std::string nested_json(std::size_t levels, const std::string& entries = "") {
    std::string text = "{" + entries + "\"deep\":";
    text.reserve(text.size() + levels * 6 + 8);
    for (std::size_t i = 1; i < levels; ++i) {
        text += "{\"k\":";
    }
    text += levels > 0 ? "{}" : "true";
    text.append(levels > 0 ? levels - 1 : 0, '}');
    return text + "}";
}

// `head` and `tail` with blanks between them, one byte more than the largest file a reader takes.
inline std::string oversized(const std::string& head, const std::string& tail) {
    return head + std::string(platform::kLargestSettingsFile + 1 - head.size() - tail.size(), ' ') + tail;
}

} // namespace testsupport
