// The LED colour lists of the rev-light features, packed and unpacked in the three layouts.

#include "devio/Source/Features/LedHelper.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace led_helper_test {

using racingtest::Bytes;
using racingtest::show;
using Colours = std::vector<unsigned int>;

// Every packer and unpacker appends: the header bytes (or values) already there stay in front.
template <typename Out, typename In>
std::string packed(void (*operation)(unsigned char, Out*, const In&), unsigned char count, const In& input,
                   Out output = {}) {
    // Runs the operation into output, which may already hold a header or earlier values, and
    // prints the whole result as a braced list.
    operation(count, &output, input);
    return show(output);
}

// Mono1 puts LED i in bit i % 8 of byte i / 8, low bit first. LEDs 0 and 8 give {1,1}, and LEDs 1
// and 2 of three give 2 + 4 = 6. The count stops at the list's end: bits 0, 1 and 4 give 19. Mono8
// keeps each colour's low byte, 0x56 = 86. Rgb888 writes red, green and blue of every colour and
// drops the top byte; unpacking joins three bytes big-endian, 0x123456 = 1193046.
TEST(LedHelperTest, PacksAndUnpacksEachLayout) {
    struct Case {
        const char* what;
        std::function<std::string()> operation;
        std::string result;
    };
    const Case cases[] = {
        {"mono1: LEDs 0 and 8 in two bytes",
         [] {
             return packed(LedHelper::PackMono1, 9, Colours{1, 0, 0, 0, 0, 0, 0, 0, 7});
         },
         "{1,1}"},
        {"mono1: any non-zero value is on, a partial byte goes out",
         [] {
             return packed(LedHelper::PackMono1, 3, Colours{0, 5, 0x01000000});
         },
         "{6}"},
        {"mono1: the count past the list",
         [] {
             return packed(LedHelper::PackMono1, 200, Colours{1, 1, 0, 0, 1});
         },
         "{19}"},
        {"mono1: count 0",
         [] {
             return packed(LedHelper::PackMono1, 0, Colours{1, 1});
         },
         "{}"},
        {"mono1 unpacked: bit values up to the count",
         [] {
             // 0xFF gives eight ones, then 0x02 gives 0 and 1 for LEDs 8 and 9.
             return packed(LedHelper::UnpackMono1, 10, Bytes{0xFF, 0x02});
         },
         "{1,1,1,1,1,1,1,1,0,1}"},
        {"mono1 unpacked: stops with the bytes",
         [] {
             // Two bytes hold only 16 LEDs, so a count of 20 still yields 16 values.
             return packed(LedHelper::UnpackMono1, 20, Bytes{0xFF, 0x02});
         },
         "{1,1,1,1,1,1,1,1,0,1,0,0,0,0,0,0}"},
        {"mono8: the low byte of the first count colours",
         [] {
             return packed(LedHelper::PackMono8, 2, Colours{0x00123456, 0xFFFFFF01, 9});
         },
         "{86,1}"},
        {"mono8 unpacked: up to the bytes",
         [] {
             return packed(LedHelper::UnpackMono8, 5, Bytes{0x10, 0xFF});
         },
         "{16,255}"},
        {"rgb888: every colour whatever the count, bits 24-31 dropped",
         [] {
             return packed(LedHelper::PackRgb888, 1, Colours{0xAB123456, 0x00FF0080});
         },
         "{18,52,86,255,0,128}"},
        {"rgb888 unpacked",
         [] {
             return packed(LedHelper::UnpackRgb888, 2, Bytes{0x12, 0x34, 0x56, 0xFF, 0x00, 0x80});
         },
         "{1193046,16711808}"},
        {"rgb888 unpacked: ends at the last whole colour",
         [] {
             // Seven bytes hold two whole colours, 0x010203 = 66051 and 0x040506 = 263430. The
             // seventh byte is dropped.
             return packed(LedHelper::UnpackRgb888, 3, Bytes{1, 2, 3, 4, 5, 6, 7});
         },
         "{66051,263430}"},
        {"rgb888 unpacked: count 0",
         [] {
             return packed(LedHelper::UnpackRgb888, 0, Bytes{1, 2, 3});
         },
         "{}"},
        {"a header in front stays",
         [] {
             return packed(LedHelper::PackMono8, 1, Colours{0x42}, Bytes{0xAA, 0xBB});
         },
         "{170,187,66}"},
        {"unpacked behind earlier values",
         [] { return packed(LedHelper::UnpackMono8, 1, Bytes{3}, Colours{9}); }, "{9,3}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.operation(), c.result);
    }
}

TEST(LedHelperTest, BuildsSplitsAndNamesColours) {
    // Red, green and blue fill bits 16-23, 8-15 and 0-7, and splitting ignores bits 24-31.
    EXPECT_EQ(LedHelper::BuildRgb888(0x12, 0x34, 0x56), 0x00123456u);
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    LedHelper::SplitRgb888(0xFF123456, &red, &green, &blue);
    EXPECT_EQ(show(red, green, blue), "18 52 86");

    // Values 0 and 4 lie outside the three named types and print as Unknown.
    const std::pair<LedHelper::LedType, const char*> names[] = {
        {LedHelper::Rgb888, "Rgb888"},      {LedHelper::Mono8, "Mono8"},        {LedHelper::Mono1, "Mono1"},
        {LedHelper::LedType{0}, "Unknown"}, {LedHelper::LedType{4}, "Unknown"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(LedHelper::toString(type), name);
    }
}

} // namespace led_helper_test
