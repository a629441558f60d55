/*
 * Tests the crash-report text scrubber against a table of cases, each named after one rule:
 * telltale words clip the rest of their line, and machine names, HTML tags, Windows paths, user
 * and home folders, and e-mail addresses are replaced. Expected texts can hold "{hash}", which
 * matches_expected turns into a pattern, so path tokens need not be known in advance. A randomized
 * test compares the Windows-path rule with a literal fold that searches again from the start after
 * each replacement. Further tests cover token stability, HOME-based replacement and megabyte-long
 * lines.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kestr/sentry/src/sentry_impl.h"
#include "support/Pattern.h"

namespace scrub_string_test {

using kestr::crash_reporting::sentry;
using testsupport::Pattern;

// Thin wrapper so that every test calls the scrubber in the same way.
std::string scrub(const std::string& text) {
    return sentry::impl::scrub_string(text);
}

// In an expected text "{hash}" stands for the hash of a Windows path: 1 to 16 lower-case hex digits.
bool matches_expected(const std::string& actual, const std::string& expected) {
    static const std::string marker = "{hash}";
    std::string pattern;
    std::size_t from = 0;
    // Each literal stretch before a marker is quoted and followed by the hex-digit class; for
    // example, "a{hash}b" becomes quote("a"), then "[0-9a-f]{1,16}", then quote("b").
    for (std::size_t at; (at = expected.find(marker, from)) != std::string::npos; from = at + marker.size()) {
        pattern += Pattern::quote(expected.substr(from, at - from)) + "[0-9a-f]{1,16}";
    }
    pattern += Pattern::quote(expected.substr(from));
    return Pattern(pattern).matches(actual);
}

struct ScrubCase {
    const char* name;
    std::string text;
    std::string expected;
};

// Each entry becomes one test, named by its first field.
const ScrubCase kScrubCases[] = {
    {"TelltaleWordClipsTheRestOfItsLineWithTheEmail",
     "connect password=hunter2 for bob@example.com\nnext line",
     "connect [line clipped after 'password']\nnext line"},
    {"TelltaleWordsInAnyCaseQuotedAsWritten", "Auth TOKEN abc\nUserName: x",
     "Auth [line clipped after 'TOKEN']\n[line clipped after 'UserName']"},
    {"CarriageReturnEndsAClippedLine", "a token b\rsecond", "a [line clipped after 'token']\rsecond"},
    {"MachineNameAfterLogHeader", "Mon Dec 13 2026 1 09:00:00.123 1.5 2.25 my-mac rest",
     "Mon Dec 13 2026 1 09:00:00.123 1.5 2.25 [machine-name] rest"},
    {"TagsAroundAWord", "<b>bold</b>", "<html_tag_removed>bold<html_tag_removed>"},
    {"TagSpanningLines", "a <div\nclass=x> b", "a <html_tag_removed> b"},
    {"WindowsPathWithBlanksAndParentheses", "open C:\\Program Files (x86)\\App\\file.txt, done",
     "open path#{hash}, done"},
    {"WindowsPathRunsThroughFollowingWords", "at D:\\dir\\file name.txt and more, end",
     "at path#{hash}, end"},
    {"WindowsPathEndsAtItsLastWordCharacter", "x C:\\ab... :y", "x path#{hash}... :y"},
    {"DriveWithOneFurtherCharacterIsKept", "see C:\\a, ok", "see C:\\a, ok"},
    {"PathCompletedByAReplacementIsFoldedAgain", "C:\\D:\\xy", "path#{hash}#{hash}"},
    {"MacUserFolderWithFurtherFolder", "/Users/jane doe/Library/x", "/Users/<name>/Library/x"},
    {"MacUserFolderAtTheEndGainsASlash", "open /Users/jane", "open /Users/<name>/"},
    {"MacUserFolderNameRunsOverLineEnds", "open /Users/jane\nnext", "open /Users/<name>/"},
    {"TagsGoBeforeUserFolders", "/Users/<b>x</b>/f", "/Users/<name>/f"},
    {"LinuxUserFolder", "read /home/jane/.config/app.plist", "read /home/<name>/.config/app.plist"},
    {"EmailAtTheEnd", "mail jane.doe@example.com", "mail someone@example.invalid"},
    {"EmailRangeHoldsTheCharactersBetweenTheCases", "x a^b@example.com", "x someone@example.invalid"},
    {"PlainTextUnchanged", "State Transition: Welcome -> Detecting devices",
     "State Transition: Welcome -> Detecting devices"},
    {"EmptyText", "", ""},
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const ScrubCase& c, std::ostream* os) {
    *os << c.name;
}

class ScrubStringTest : public testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubStringTest, ScrubsAsExpected) {
    const ScrubCase& c = GetParam();
    std::string actual = scrub(c.text);
    EXPECT_TRUE(matches_expected(actual, c.expected))
        << "actual:   " << actual << "\nexpected: " << c.expected;
}

// The name generator uses each case's name as its test name, so names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Rules, ScrubStringTest, testing::ValuesIn(kScrubCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string token_in(const std::string& scrubbed) {
    // Returns only the first token; an empty result means no path was folded.
    auto match = Pattern("path#[0-9a-f]+").find(scrubbed);
    return match ? scrubbed.substr(match->offset, match->length) : "";
}

TEST(ScrubStringWindowsPaths, SamePathGivesSameTokenAndOtherPathAnother) {
    std::string first = token_in(scrub("load C:\\Data\\a.txt"));
    std::string again = token_in(scrub("C:\\Data\\a.txt, failed"));
    std::string other = token_in(scrub("load C:\\Data\\b.txt"));
    ASSERT_FALSE(first.empty());
    // The same path at the start of one text and in the middle of another yields the same token.
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

// The Windows-path rule as written: find the leftmost match in the whole text, replace it by its
// token, search again from the start, until nothing matches. Quadratic, and plainly right.
// The token of one path is taken from the scrubber itself: a text that is a single path and holds
// nothing else scrubbing touches comes back as exactly that path's token.
struct LiteralFold {
    std::string text;
    int passes = 0;
    bool refolded = false; // a later pass matched a token written by an earlier one
};

LiteralFold fold_windows_paths_literally(std::string text) {
    // A drive letter, a colon and one or more backslashes, then path characters including blanks,
    // dots and parentheses, ending on a word character; the greedy middle is why a path runs on
    // through the words that follow it.
    static const Pattern path(R"([a-zA-Z]:\\+[\\\w .()]+[\w])");
    LiteralFold result;
    while (auto match = path.find(text)) {
        const std::string matched = text.substr(match->offset, match->length);
        result.refolded = result.refolded || matched.find("path") != std::string::npos;
        text.replace(match->offset, match->length, scrub(matched));
        ++result.passes;
    }
    result.text = std::move(text);
    return result;
}

// Texts made of the pieces the rule looks at, drive openings often among them, with nothing the
// other rules would touch: no digits, slashes, "<", "@" or telltale words.
std::string random_path_text(std::mt19937& random) {
    // The pieces include drive openings with and without a backslash, single and doubled
    // backslashes, and characters inside the path class and outside it (":", "," and "#"), so
    // matches start, grow and stop in many different ways.
    static constexpr std::string_view kPieces[] = {"C:\\", "d:\\", "x:", ":", "\\", "\\\\", "C", "x",
                                                   "_",    " ",    ".",  "(", ")",  ",",    "#"};
    // From zero to sixteen pieces, so the empty text is among the inputs.
    std::uniform_int_distribution<std::size_t> count(0, 16);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) {
        text += kPieces[pick(random)];
    }
    return text;
}

TEST(ScrubStringWindowsPaths, ScannerEqualsTheSearchAgainAlgorithm) {
    // A fixed seed gives the same 4000 texts on every run, so a failure can be reproduced from the
    // text that is printed.
    std::mt19937 random(20260611);
    int folded = 0;
    int refolded = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = random_path_text(random);
        const LiteralFold expected = fold_windows_paths_literally(text);
        // ASSERT stops at the first mismatch, so only one offending text is printed.
        ASSERT_EQ(scrub(text), expected.text) << "text: " << text;
        folded += expected.passes > 0;
        refolded += expected.refolded;
    }
    // The texts reach the cases that matter: paths, and paths completed by an earlier token.
    EXPECT_GT(folded, 1000);
    EXPECT_GT(refolded, 100);
}

// Saves HOME the first time a test sets it and restores it at teardown; if HOME was unset, it is
// restored as an empty string.
class ScrubStringHome : public testing::Test {
protected:
    void TearDown() override {
        if (m_saved) {
            ::setenv("HOME", m_saved->c_str(), 1);
        }
    }
    void set_home(const char* home) {
        if (!m_saved) {
            const char* current = std::getenv("HOME");
            m_saved = current ? current : "";
        }
        ::setenv("HOME", home, 1);
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(ScrubStringHome, HomeOutsideHomeFoldersIsReplacedWhereItEndsAtASlash) {
    set_home("/var/lib/quill/");
    // The trailing slash in HOME does not stop a match: both the prefix followed by more path and
    // the bare folder at the end become "<home>".
    EXPECT_EQ(scrub("cd /var/lib/quill/.local/x; ls /var/lib/quill"), "cd <home>/.local/x; ls <home>");
    // A folder that only begins with the home's name is left alone, because it does not end at a
    // slash.
    EXPECT_EQ(scrub("/var/lib/quillmere/x"), "/var/lib/quillmere/x");
}

TEST_F(ScrubStringHome, HomeUnderHomeOrRootLeavesOtherPathsAlone) {
    set_home("/home/jane");
    // A HOME under /home is left to the user-folder rule, so "/srv/jane" keeps its name.
    EXPECT_EQ(scrub("/srv/jane/x /home/jane/y"), "/srv/jane/x /home/<name>/y");
    set_home("/");
    // A HOME of "/" would match every absolute path, and the expectation shows that it is not
    // applied.
    EXPECT_EQ(scrub("/etc/hosts"), "/etc/hosts");
}

// A matcher that recurses per character overflows the stack long before a line this size.
TEST(ScrubStringLongLines, MegabyteLinesAreScrubbed) {
    // Each case below builds about one mebibyte of text.
    const std::size_t size = 1 << 20;
    std::string words;
    while (words.size() < size) {
        words += "word ";
    }
    EXPECT_EQ(scrub(words + "jane@example.com"), words + "someone@example.invalid");

    std::string dotted;
    while (dotted.size() < size) {
        dotted += "a.";
    }
    // A long run of dotted words before an "@" that has only dots after it must not be taken for
    // an address.
    EXPECT_EQ(scrub(dotted + "@.."), dotted + "@..");

    std::string paths;
    std::size_t count = 0;
    for (; paths.size() < size; ++count) {
        // Each "C:\ab:" is one path ending at "b" with one colon after it, so after folding no
        // backslash remains and one colon is left per piece.
        paths += "C:\\ab:";
    }
    std::string folded = scrub(paths);
    EXPECT_EQ(folded.find('\\'), std::string::npos);
    EXPECT_EQ(static_cast<std::size_t>(std::count(folded.begin(), folded.end(), ':')), count);
}

} // namespace scrub_string_test
