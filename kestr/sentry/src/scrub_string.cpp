// Scrubbing of texts bound for the crash-report service. The rules run in order, each on the
// output of the one before. Pattern rules use PCRE2: the standard library's regex recurses per
// character and overflows the stack on long lines. Windows paths are folded by a scanner of their own.
#define PCRE2_CODE_UNIT_WIDTH 8

#include <charconv>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <pcre2.h>

#include "kestr/sentry/src/sentry_impl.h"
#include "platform/folders/UserFolders.h"

namespace kestr::crash_reporting {

namespace scrub_string_detail {

// Sent in place of the text when a pattern cannot be applied: never the raw text.
constexpr const char* kScrubFailed = "[text removed: scrubbing failed]";
// The address every e-mail address becomes; it names nobody.
constexpr const char* kPlaceholderAddress = "someone@example.invalid";
constexpr const char* kPathTokenPrefix = "path#";

enum class rule_kind { pattern, windows_path, home_folder };

struct scrub_rule {
    rule_kind kind;
    const char* pattern; // for rule_kind::pattern
    std::uint32_t options;
    const char* replacement;
};

constexpr scrub_rule k_rules[] = {
    // From a telltale word to the end of its line.
    {rule_kind::pattern, R"(((?:password)|(?:token)|(?:username)).*)", PCRE2_CASELESS,
     "[line clipped after '$1']"},
    // The machine name after a log header.
    {rule_kind::pattern, R"((\w+ \w+ \w+ \d+ \d+ \d+:\d+:\d+\.\d+ \d+\.\d+ \d+\.\d+ )(\S+))", 0,
     "$1[machine-name]"},
    {rule_kind::pattern, R"(<[^>]*>)", 0, "<html_tag_removed>"},
    // [a-zA-Z]:\\+[\\\w .()]+[\w], each path becoming "path#" and a hash of it.
    {rule_kind::windows_path, nullptr, 0, kPathTokenPrefix},
    {rule_kind::pattern, R"(\/Users\/[^\/]+\/?)", 0, "/Users/<name>/"},
    {rule_kind::pattern, R"(\/home\/[^\/]+\/?)", 0, "/home/<name>/"},
    // A home folder elsewhere, such as /root or /var/lib/someone.
    {rule_kind::home_folder, nullptr, 0, "<home>"},
    {rule_kind::pattern, R"(\b[A-z0-9._%+-]+@[A-z0-9.-]+\.[A-z]{2,}\b)", 0, kPlaceholderAddress},
};

constexpr std::size_t k_rule_count = std::size(k_rules);

struct code_deleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using compiled_pattern = std::unique_ptr<pcre2_code, code_deleter>;

// One compiled pattern per pattern rule, made once; null where the rule has none or compiling failed.
const std::vector<compiled_pattern>& compiled_rules() {
    static const std::vector<compiled_pattern> compiled = [] {
        std::vector<compiled_pattern> result(k_rule_count);
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        // "." stops at carriage returns as well as line feeds.
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        for (std::size_t i = 0; i < k_rule_count; ++i) {
            if (k_rules[i].kind != rule_kind::pattern) {
                continue;
            }
            int error = 0;
            PCRE2_SIZE offset = 0;
            result[i].reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(k_rules[i].pattern),
                                          PCRE2_ZERO_TERMINATED, k_rules[i].options, &error, &offset,
                                          context));
            if (result[i]) {
                // Without the JIT the interpreter still matches, only more slowly.
                pcre2_jit_compile(result[i].get(), PCRE2_JIT_COMPLETE);
            }
        }
        pcre2_compile_context_free(context);
        return result;
    }();
    return compiled;
}

// Every match replaced; false when the pattern could not be applied.
bool substitute_all(const pcre2_code* code, const char* replacement, std::string& text) {
    if (!code) {
        return false;
    }
    const std::uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string output(text.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = output.size();
        int result =
            pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, options,
                             nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement),
                             PCRE2_ZERO_TERMINATED, reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (result >= 0) {
            output.resize(length);
            text = std::move(output);
            return true;
        }
        if (result != PCRE2_ERROR_NOMEMORY) {
            return false;
        }
        // The needed length includes the terminating zero.
        output.assign(length, '\0');
    }
    return false;
}

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_path_char(char c) {
    return is_word(c) || c == '\\' || c == ' ' || c == '.' || c == '(' || c == ')';
}

std::string path_token(std::string_view path) {
    char digits[16];
    auto end =
        std::to_chars(std::begin(digits), std::end(digits), std::hash<std::string_view>{}(path), 16).ptr;
    return std::string(kPathTokenPrefix).append(digits, end);
}

// The end of the Windows path whose colon is at `colon` (drive letter before it, a backslash after
// it): one past the last word character of the path characters that follow, which must leave at
// least three characters after the colon. npos when there is no such path.
std::size_t path_end(std::string_view text, std::size_t colon) {
    if (colon + 1 >= text.size() || text[colon + 1] != '\\') {
        return std::string_view::npos;
    }
    std::size_t last_word = std::string_view::npos;
    for (std::size_t k = colon + 1; k < text.size() && is_path_char(text[k]); ++k) {
        if (is_word(text[k])) {
            last_word = k;
        }
    }
    return last_word == std::string_view::npos || last_word < colon + 3 ? std::string_view::npos
                                                                        : last_word + 1;
}

// The token just written may complete a path that begins before it: "C:\D:\x" becomes "C:\path#..."
// and then "C:\path" is itself a path. Such a path starts right before the run of path characters
// that ends at the token, and only there.
void fold_paths_ending_in(std::string& out, std::size_t token_start) {
    for (;;) {
        std::size_t run = token_start;
        while (run > 0 && is_path_char(out[run - 1])) {
            --run;
        }
        if (run < 2 || run == token_start || out[run] != '\\' || out[run - 1] != ':' ||
            !is_letter(out[run - 2])) {
            return;
        }
        std::size_t start = run - 2;
        std::size_t end = token_start + 4; // through the "path" of the token
        out.replace(start, end - start, path_token(std::string_view(out).substr(start, end - start)));
        token_start = start;
    }
}

// Each Windows path becomes "path#" and its hash, leftmost first, as if the text were searched
// again from its start after every replacement; a replacement holds no colon, so this ends.
std::string fold_windows_paths(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (std::size_t colon; (colon = text.find(':', i)) != std::string_view::npos;) {
        // A token written just before supplies the drive letter when the colon follows it directly.
        bool drive_in_text = colon > i;
        char drive = drive_in_text ? text[colon - 1] : (out.empty() ? '\0' : out.back());
        std::size_t end = is_letter(drive) ? path_end(text, colon) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out.append(text.substr(i, colon + 1 - i));
            i = colon + 1;
            continue;
        }
        if (drive_in_text) {
            out.append(text.substr(i, colon - 1 - i));
        } else {
            out.pop_back();
        }
        std::string path(1, drive);
        path.append(text.substr(colon, end - colon));
        std::size_t token_start = out.size();
        out += path_token(path);
        i = end;
        fold_paths_ending_in(out, token_start);
    }
    out.append(text.substr(i));
    return out;
}

// The user's home folder, when it lies outside /home (whose names the rule before replaces).
std::string home_outside_home_folders() {
    std::string home = platform::home_folder().string();
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    if (home.size() <= 1 || home == "/home" || home.rfind("/home/", 0) == 0) {
        return {};
    }
    return home;
}

// Every occurrence of the home folder that ends at a "/" or at the end of the text.
std::string replace_home_folder(const std::string& text, const char* replacement) {
    const std::string home = home_outside_home_folders();
    if (home.empty()) {
        return text;
    }
    std::string out;
    std::size_t i = 0;
    for (std::size_t found = text.find(home); found != std::string::npos;
         found = text.find(home, found + 1)) {
        std::size_t after = found + home.size();
        if (found < i || (after != text.size() && text[after] != '/')) {
            continue;
        }
        out.append(text, i, found - i).append(replacement);
        i = after;
    }
    return out.append(text, i);
}

} // namespace scrub_string_detail

std::string sentry::impl::scrub_string(const std::string& text) {
    const auto& compiled = scrub_string_detail::compiled_rules();
    std::string result = text;
    for (std::size_t i = 0; i < scrub_string_detail::k_rule_count && !result.empty(); ++i) {
        switch (scrub_string_detail::k_rules[i].kind) {
        case scrub_string_detail::rule_kind::pattern:
            if (!scrub_string_detail::substitute_all(compiled[i].get(),
                                                     scrub_string_detail::k_rules[i].replacement, result)) {
                return scrub_string_detail::kScrubFailed;
            }
            break;
        case scrub_string_detail::rule_kind::windows_path:
            result = scrub_string_detail::fold_windows_paths(result);
            break;
        case scrub_string_detail::rule_kind::home_folder:
            result =
                scrub_string_detail::replace_home_folder(result, scrub_string_detail::k_rules[i].replacement);
            break;
        }
    }
    return result;
}

} // namespace kestr::crash_reporting
