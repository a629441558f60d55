// Formatting and naming rules of the trace calls: markers, function names, tag prefixes, split,
// redaction.

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "devio/Source/Logging/XLogPlatformSpecific.h"
#include "devio/Source/Logging/xLogInstance.h"

namespace devio {
namespace {

// A 1024-byte buffer holds at most 1023 characters plus the terminator, so 1023 is the longest
// result snprintf_logerr can return here.
constexpr size_t kSize = 1024;

// The length counts the ending too, so filled(5, "\n") is "xxxx\n"; length must be at least the
// ending's length, or the subtraction wraps.
std::string filled(size_t length, const char* end = "") {
    std::string text(length - std::strlen(end), 'x');
    return text + end;
}

// 1023 characters and the terminator fill the buffer exactly, so nothing is cut and the text comes
// back unchanged.
TEST(TraceFormat, TextOfExactly1023CharactersCarriesNoMarker) {
    char buffer[kSize];
    const std::string text = filled(1023);
    EXPECT_EQ(snprintf_logerr(buffer, sizeof buffer, "%s", text.c_str()), 1023);
    EXPECT_EQ(std::string(buffer), text);
}

// One character too many is enough to cut: the tail of the text is replaced by the marker, and the
// length returned is the length written, not the length wanted.
TEST(TraceFormat, LongerTextEndsInTruncationMarker) {
    struct Case {
        const char* format;
        const char* tail; // the last 14 characters before the terminator
    };
    // Without a trailing newline the marker is followed by a blank; with one, the newline is kept
    // after the marker, so a cut line still ends the line.
    const Case cases[] = {
        {"%s", "x (truncated) "},
        {"%s\n", "x (truncated)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char buffer[kSize];
        const std::string text = filled(1024);
        EXPECT_EQ(snprintf_logerr(buffer, sizeof buffer, c.format, text.c_str()), 1023);
        ASSERT_EQ(std::strlen(buffer), 1023u);
        // 1009 is 1023 minus the 14-character tail.
        EXPECT_EQ(std::string(buffer + 1009), c.tail);
    }
}

TEST(TraceFormat, FormattingErrorIsMarked) {
    // A wide character the C locale cannot convert makes the formatter fail.
    std::setlocale(LC_ALL, "C");
    const wchar_t unconvertible[] = {static_cast<wchar_t>(0x20AC), 0};
    char buffer[kSize];
    // The newline in the format must survive the error, so the marker goes in front of it.
    int result = snprintf_logerr(buffer, sizeof buffer, "%ls\n", unconvertible);
    ASSERT_GT(result, 0);
    EXPECT_EQ(static_cast<size_t>(result), std::strlen(buffer));
    // 19 is the length of " (vsnprintf error)\n"; the result must equal the string's length, so
    // callers can trust it as a length.
    EXPECT_EQ(std::string(buffer).substr(result - 19), " (vsnprintf error)\n");
}

TEST(TraceFormat, FunctionNameIsTheQualifiedNameWithoutNamespaceAndParameters) {
    struct Case {
        const char* signature;
        const char* name;
        size_t classLength;
    };
    // classLength counts the qualifying part and its "::", e.g. 22 for "XLogPlatformSpecific::"
    // and 0 for a free function; in these cases the devio namespace is dropped while a dfu one
    // stays in the name.
    const Case cases[] = {
        {"void devio::XLogPlatformSpecific::purgeOldLogFiles(const char *, const char *)",
         "XLogPlatformSpecific::purgeOldLogFiles", 22},
        {"int main(int, char **)", "main", 0},
        {"static void devio::LogBuffer::shutdown()", "LogBuffer::shutdown", 11},
        {"void devio::flush()", "flush", 0},
        {"void dfu::Logging::enable(bool)", "dfu::Logging::enable", 5},
        {"std::function<void(int)> Device::bind(std::function<void(int)>)", "Device::bind", 8},
        {"char *Hex::text(const unsigned char *)", "Hex::text", 5},
        // Only a signature that ends with ')' loses its parameter list.
        {"bool MainWidget::isSimilarUpdatedDevice(DFU_DEVICE) const", "const", 0},
        {"auto main(int, char **)::(anonymous class)::operator()() const", "const", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        // Seeded with 99 so that a function leaving either length unwritten, including a zero
        // result, fails the test.
        size_t classLength = 99;
        size_t nameLength = 99;
        // The result is an offset into the signature, and nameLength is the name's length from
        // there; nothing is copied.
        size_t start = xlog_extract_class_func(c.signature, &classLength, &nameLength);
        EXPECT_EQ(std::string(c.signature + start, nameLength), c.name);
        EXPECT_EQ(classLength, c.classLength);
    }
}

TEST(TraceFormat, LeadingFunctionNameIsTrimmedFromTheMessage) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // The function name, bare or class-qualified, is trimmed only at the start, even with no blank
    // after it; a mere start of the name such as "purge", or the name later in the text, is kept.
    const Case cases[] = {
        {"purgeOldLogFiles starting", "starting"},
        {"XLogPlatformSpecific::purgeOldLogFiles starting", "starting"},
        {"purgeOldLogFilesstarting", "starting"},
        {"purge starting", "purge starting"},
        {"starting purgeOldLogFiles", "starting purgeOldLogFiles"},
    };
    const char* signature = "void devio::XLogPlatformSpecific::purgeOldLogFiles(const char *, const char *)";
    size_t classLength = 0;
    size_t nameLength = 0;
    // name points into signature at "XLogPlatformSpecific::purgeOldLogFiles", with classLength 22
    // and nameLength 38.
    const char* name = signature + xlog_extract_class_func(signature, &classLength, &nameLength);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(xlog_trim_function_name(c.message, name, classLength, nameLength), c.shown);
    }
    // An empty name matches nothing, and text shorter than the name cannot match it.
    EXPECT_EQ(xlog_matching_name_length("abc", "abc", 0), 0u);
    EXPECT_EQ(xlog_matching_name_length("ab", "abc", 3), 0u);
}

TEST(TraceFormat, TagPrefixNeedsANonEmptyNameClosedByDashAndBlank) {
    struct Case {
        const char* format;
        const char* tag; // null: no prefix
        size_t length;
    };
    // The returned length covers both dashes, the name and the blank, so "-api- " gives 6; the
    // name must be non-empty and free of dashes and blanks, and the closing dash must be followed
    // by a blank.
    const Case cases[] = {
        {"-api- pid=0x%x", "api", 6},
        {"-hid- ", "hid", 6},
        {"----------------------------------------", nullptr, 0},
        {"-- x", nullptr, 0},
        {"-a-b- x", nullptr, 0},
        {"-api-x", nullptr, 0},
        {"-a pi- x", nullptr, 0},
        {"-api-", nullptr, 0},
        {"api- x", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const char* name = nullptr;
        size_t nameLength = 0;
        size_t length = xlog_tag_prefix(c.format, &name, &nameLength);
        EXPECT_EQ(length, c.length);
        // For a refused prefix only the zero length is checked; name is left unchecked.
        if (c.tag) {
            EXPECT_EQ(std::string(name, nameLength), c.tag);
        }
    }
}

TEST(TraceFormat, SplitKeepsEmptyPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // An empty text yields no pieces at all, while a trailing or doubled separator yields an empty
    // piece.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a  b", {"a", "", "b"}},
        {"a ", {"a", ""}},
        {"-* +api +hid", {"-*", "+api", "+hid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale entry shows that split replaces the vector's contents rather than appending to
        // them.
        std::vector<std::string> out{"stale"};
        EXPECT_EQ(split(c.text, out, ' '), c.pieces.size());
        EXPECT_EQ(out, c.pieces);
    }
}

TEST(TraceFormat, AccountNameIsRedactedEverywhere) {
    const std::string user = XLogPlatformSpecific::username();
    ASSERT_FALSE(user.empty());
    // Every occurrence is replaced, including two that touch, and text without the name passes
    // through unchanged.
    EXPECT_EQ(RedactUsername(user + "/a/" + user), "<user>/a/<user>");
    EXPECT_EQ(RedactUsername("/home/" + user + user + "/x"), "/home/<user><user>/x");
    EXPECT_EQ(RedactUsername("nothing here"), "nothing here");
}

} // namespace
} // namespace devio
