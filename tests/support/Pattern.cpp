// Wraps PCRE2's 8-bit API: the constructor compiles the expression once into a Compiled, and both
// matches and find pass the text to Compiled::run. The two differ only in the start offset and the
// anchoring options they pass. A failed compile throws, so a constructed Pattern always holds
// compiled code.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/Pattern.h"

#include <cstdint>
#include <pcre2.h>
#include <stdexcept>

namespace testsupport {

struct Pattern::Compiled {
    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct MatchDataDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_code, CodeDeleter> code;

    std::optional<Match> run(std::string_view text, std::size_t from, std::uint32_t options) const {
        // Match data is sized from the pattern itself and freed when run returns, so each call
        // uses its own.
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
            pcre2_match_data_create_from_pattern(code.get(), nullptr));
        int result = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                                 options, data.get(), nullptr);
        // Every negative result, no match or a matching error alike, comes back as no match.
        if (result < 0) {
            return std::nullopt;
        }
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
        // Pair zero of the offset vector spans the whole match: offsets 3 and 7 give Match{3, 4}.
        return Match{offsets[0], offsets[1] - offsets[0]};
    }
};

Pattern::Pattern(const std::string& expression) : m_compiled(std::make_unique<Compiled>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Compiled with no options; the error code and offset are filled in but only the null result
    // is acted on.
    m_compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                         0, &error, &offset, nullptr));
    if (!m_compiled->code) {
        throw std::invalid_argument("pattern does not compile: " + expression);
    }
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::matches(std::string_view text) const {
    // Anchoring both ends makes "ab" fail against "abc", where find would report a match at 0.
    auto match = m_compiled->run(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    return match.has_value();
}

std::optional<Pattern::Match> Pattern::find(std::string_view text, std::size_t from) const {
    return m_compiled->run(text, from, 0);
}

std::string Pattern::quote(std::string_view text) {
    // The backslash is in the set, so it is doubled too: "a.b\c" becomes "a\.b\\c".
    static constexpr std::string_view kSpecial = R"(.^$|()[]{}*+?\)";
    std::string quoted;
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted;
}

bool full_match(std::string_view text, const std::string& expression) {
    // Compiles afresh on each call and throws as the constructor does on a bad expression.
    return Pattern(expression).matches(text);
}

} // namespace testsupport
