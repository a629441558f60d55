#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A regular expression for test expectations (Perl syntax, PCRE2). The project does not use the
// standard library's regex: it recurses per character and overflows the stack on long texts.
class Pattern {
public:
    // Throws std::invalid_argument when the expression does not compile.
    explicit Pattern(const std::string& expression);
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;

    struct Match {
        std::size_t offset;
        std::size_t length;
    };

    // Whether the whole text matches.
    bool matches(std::string_view text) const;
    // The leftmost match at or after `from`.
    std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

    // The text with every character that has a meaning in an expression escaped.
    static std::string quote(std::string_view text);

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

// Whether the whole text matches the expression.
bool full_match(std::string_view text, const std::string& expression);

} // namespace testsupport
