/*
 * Checks the hex helpers against fixed examples: hex text to bytes, bytes to upper-case hex, bytes
 * to quoted text or hex, numbers to padded hex, bytes to space-separated lower-case hex, and
 * masking a range of traced text. Each table case carries its own input and expected result, and
 * SCOPED_TRACE names the failing input. The redact cases use text built by hex_bytes_lowercase, so
 * they also show how its output lines up with the mask range.
 */
#include "devio/Source/Hex.h"

#include <gtest/gtest.h>
#include <limits>

namespace hex_test {

using devio::Byte;
using Bytes = std::vector<Byte>;

// Pairs are read at fixed positions 0-1, 2-3 and so on, so a bad pair drops those two characters
// only. For example, "0a ff" gives "0a", then " f" (dropped), then a lone "f" (dropped).
TEST(Hex, ToBinReadsWholeDigitPairsAndSkipsTheRest) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {}},
        {"0a1B", {0x0A, 0x1B}},
        {"0a1", {0x0A}},                       // the unpaired last digit is ignored
        {"zz10", {0x10}},                      // an invalid pair gives nothing and shifts nothing
        {"0a ff", {0x0A}},                     // " f" is invalid; the last f has no partner
        {std::string("\xC1") + "1ff", {0xFF}}, // a character with the high bit set is never a digit
        {"00FFaBcD", {0x00, 0xFF, 0xAB, 0xCD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(devio::toBin(c.text), c.bytes);
    }
}

TEST(Hex, ToHexRoundTripsThroughToBin) {
    const Bytes bytes = {0x00, 0xAB, 0x10, 0xFF};
    EXPECT_EQ(devio::toHex(bytes), "00AB10FF");
    EXPECT_EQ(devio::toBin(devio::toHex(bytes)), bytes);
    EXPECT_EQ(devio::toHex({}), "");
}

// Four or more bytes in the range 0x20 to 0x7F come back quoted. Three bytes, or any byte outside
// that range such as 0x0A or 0x80, give hex instead.
TEST(Hex, ToTextOrHexQuotesOnlyLongPrintableText) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // clang-format off
    const Case cases[] = {
        {{'a', 'b', 'c', 'd'}, "\"abcd\""},
        {{'a', 'b', 'c'}, "616263"},
        {{'a', 'b', 'c', 0x0A}, "6162630A"},
        {{0x7F, 0x7F, 0x7F, 0x7F}, "\"\x7F\x7F\x7F\x7F\""},
        {{' ', 'a', 'b', 0x80}, "20616280"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(devio::toTextOrHex(c.bytes), c.text);
    }
}

// The second argument is a minimum width padded with zeros. A value wider than it, such as 0x12345
// with width 4, keeps all five digits.
TEST(Hex, ToHexOfNumbersIsUpperCaseAndNeverCut) {
    EXPECT_EQ(devio::to_hex(0u), "0");
    EXPECT_EQ(devio::to_hex(0xABCu), "ABC");
    EXPECT_EQ(devio::to_hex(5u, 2u), "05");
    EXPECT_EQ(devio::to_hex(0x12345u, 4u), "12345");
    EXPECT_EQ(devio::to_hex(0xC52Bu, 8u), "0000C52B");
}

TEST(Hex, BytesLowercaseAreSpaceSeparated) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x10};
    EXPECT_EQ(devio::hex_bytes_lowercase(bytes, 3), "0a ff 10");
    EXPECT_EQ(devio::hex_bytes_lowercase(bytes + 2, 1), "10");
    EXPECT_EQ(devio::hex_bytes_lowercase(bytes, 0), "");
}

// "11 ff 04 1a" has 11 characters. redact masks the half-open range [from, to), so (3, 5) masks
// only "ff". An empty range, a reversed range or one past the end leaves the text unchanged.
TEST(Hex, RedactMasksTheRangeButKeepsSpacesAndNul) {
    const unsigned char report[] = {0x11, 0xFF, 0x04, 0x1A};
    const std::string traced = devio::hex_bytes_lowercase(report, 4);
    EXPECT_EQ(devio::redact(traced, 3, std::numeric_limits<size_t>::max()), "11 -- -- --");
    EXPECT_EQ(devio::redact(traced, 3, 5), "11 -- 04 1a");
    EXPECT_EQ(devio::redact(traced, 5, 5), traced);
    EXPECT_EQ(devio::redact(traced, 8, 2), traced);
    EXPECT_EQ(devio::redact(traced, 40, 50), traced);
    // The NUL at index 2 lies inside [0, 5) but is kept, just as spaces are.
    EXPECT_EQ(devio::redact(std::string("ab\0cd", 5), 0, 5), std::string("--\0--", 5));
}

} // namespace hex_test
