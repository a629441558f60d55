/*
 * Checks that each of five devio enums has a name function and an operator<< that print the same
 * text, including the fallback for values they do not name. kCases gives, for each integer, the
 * text expected from all five enums at once; streamed turns a value into its streamed text. A
 * second test checks that Byte streams as a number that follows the stream's base.
 */
#include "devio/Source/EnumNames.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace enum_names_test {

// What each enumeration prints for the values around and outside its named range.
struct NameCase {
    // This value is cast to each of the five enums in turn.
    int value;
    const char* config_item;
    const char* bus_type;
    const char* device_type;
    const char* protocol_type;
    const char* feature_protocol;
};

// FeatureProtocol's fallback text, in place of the "Unknown" the other four enums print.
constexpr const char* kNoProtocol = "Unknown Feature Protocol";

// The rows -1 and 1 << 30 test the bounds on both sides. Gaps such as ConfigItem 4 or BusType 6
// show that the named values are not contiguous, so every listed value is checked on its own.
constexpr NameCase kCases[] = {
    {-1, "Unknown", "Unknown", "Unknown", "Unknown", kNoProtocol},
    {0, "Bluetooth", "USB", "Unknown", "Unknown", kNoProtocol},
    {1, "Ble", "Ombrix", "Keyboard", "Bluetooth", "HID++ 1.0"},
    {3, "Blepp", "BLE", "Numpad", "Narvel", "Verrin++"},
    {4, "Unknown", "Unknown", "Presenter", "Velqa", kNoProtocol},
    {5, "Ombrix", "Accessory", "SpeakerPhone", "DfuLite", kNoProtocol},
    {6, "Usb", "Unknown", "Unknown", "VelqaLite", kNoProtocol},
    {12, "ResetPolicy2", "Unknown", "Joystick", "Talvane1", kNoProtocol},
    {13, "Unknown", "Unknown", "IlluminationLight", "Talvane2", kNoProtocol},
    {14, "Unknown", "Unknown", "Unknown", "Talvane2LLPM", kNoProtocol},
    {16, "Unknown", "Unknown", "Unknown", "BlePro", kNoProtocol},
    {17, "Unknown", "Unknown", "Unknown", "Unknown", kNoProtocol},
    {1 << 30, "Unknown", "Unknown", "Unknown", "Unknown", kNoProtocol},
};

template <typename Enum>
std::string streamed(int value) {
    using devio::operator<<;
    // The text is built through devio's operator<< for Enum, not through the name function, so the
    // two paths are compared independently.
    std::ostringstream out;
    out << static_cast<Enum>(value);
    return out.str();
}

TEST(EnumNames, NamesAndFallbacksAreBoundedAndStreamAlike) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        // The name functions return C strings, so the comparison is by content.
        EXPECT_STREQ(devio::config_item_name(static_cast<devio::ConfigItem>(c.value)), c.config_item);
        EXPECT_STREQ(devio::bus_type_name(static_cast<devio::BusType>(c.value)), c.bus_type);
        EXPECT_STREQ(devio::device_type_name(static_cast<devio::DeviceType>(c.value)), c.device_type);
        EXPECT_STREQ(devio::protocol_type_name(static_cast<devio::ProtocolType>(c.value)), c.protocol_type);
        EXPECT_STREQ(devio::feature_protocol_name(static_cast<devio::FeatureProtocol>(c.value)),
                     c.feature_protocol);

        // The streamed text must match the name function's text, fallback included.
        EXPECT_EQ(streamed<devio::ConfigItem>(c.value), c.config_item);
        EXPECT_EQ(streamed<devio::BusType>(c.value), c.bus_type);
        EXPECT_EQ(streamed<devio::DeviceType>(c.value), c.device_type);
        EXPECT_EQ(streamed<devio::ProtocolType>(c.value), c.protocol_type);
        EXPECT_EQ(streamed<devio::FeatureProtocol>(c.value), c.feature_protocol);
    }
}

// Byte must print as a number, not as a character: 0x41 shows as "65" rather than "A". After
// std::hex, 0x10 shows as "10".
TEST(EnumNames, ByteStreamsAsANumberInTheStreamsBase) {
    using devio::operator<<;
    std::ostringstream out;
    out << devio::Byte{0x41} << ' ' << std::hex << devio::Byte{0x10};
    EXPECT_EQ(out.str(), "65 10");
}

} // namespace enum_names_test
