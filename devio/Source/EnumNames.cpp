/*
 * Gives each enumeration's printable name from a bounded table: the table stores its first named
 * value, the value minus that gives the index, and anything outside the table gives a fallback.
 * The stream operators print through the same name functions, and Byte is printed as a number.
 */
#include "devio/Source/EnumNames.h"

#include <array>
#include <cstdint>

namespace devio {

namespace enum_names_detail {

constexpr const char* kUnknown = "Unknown";

// Names indexed by value minus the first named value.
template <std::size_t N>
struct NameTable {
    // The enumeration value that maps to names[0].
    std::int64_t first;
    std::array<const char*, N> names;
    const char* fallback;

    template <typename Enum>
    constexpr const char* operator()(Enum value) const {
        // Computed in int64_t so a value below first gives a negative index instead of wrapping.
        // In kDeviceTypeNames (first 1), value 2 gives index 1, "Mouse"; value 0 gives -1 and
        // value 14 gives 13, one past the end, and both fall back to "Unknown".
        const std::int64_t index = static_cast<std::int64_t>(value) - first;
        if (index < 0 || index >= static_cast<std::int64_t>(N)) {
            return fallback;
        }
        return names[static_cast<std::size_t>(index)];
    }
};

// Holes in a numbering are filled with kUnknown, so value 4 here prints "Unknown" like an unnamed
// value. N must equal the number of names: a shorter list would leave null pointers at the end.
constexpr NameTable<13> kConfigItemNames{
    0,
    {"Bluetooth", "Ble", "BleMonitor", "Blepp", kUnknown, "Ombrix", "Usb", "BleDisableCccd", "OmbrixBrb",
     "GenericCache", "IgnoreHpp20Busy", "SystemCommandMutex", "ResetPolicy2"},
    kUnknown,
};

constexpr NameTable<6> kBusTypeNames{
    0,
    {"USB", "Ombrix", "Bluetooth", "BLE", kUnknown, "Accessory"},
    kUnknown,
};

constexpr NameTable<13> kDeviceTypeNames{
    1,
    {"Keyboard", "Mouse", "Numpad", "Presenter", "SpeakerPhone", kUnknown, "RemoteControl", "Trackball",
     "Touchpad", "Tablet", "Gamepad", "Joystick", "IlluminationLight"},
    kUnknown,
};

constexpr NameTable<16> kProtocolTypeNames{
    1,
    {"Bluetooth", "TwentySevenMhz", "Narvel", "Velqa", "DfuLite", "VelqaLite", "VelqaHighReportRate",
     "VelqaGamepad", "Pelmark", "MarskRom", "OmbrixV2", "Talvane1", "Talvane2", "Talvane2LLPM", "Talvane2CA",
     "BlePro"},
    kUnknown,
};

// The only table whose fallback differs from kUnknown.
constexpr NameTable<3> kFeatureProtocolNames{
    1,
    {"HID++ 1.0", "HID++ 2.0", "Verrin++"},
    "Unknown Feature Protocol",
};

} // namespace enum_names_detail

const char* config_item_name(const ConfigItem& item) {
    return enum_names_detail::kConfigItemNames(item);
}
const char* bus_type_name(const BusType& type) {
    return enum_names_detail::kBusTypeNames(type);
}
const char* device_type_name(const DeviceType& type) {
    return enum_names_detail::kDeviceTypeNames(type);
}
const char* protocol_type_name(const ProtocolType& type) {
    return enum_names_detail::kProtocolTypeNames(type);
}
const char* feature_protocol_name(const FeatureProtocol& protocol) {
    return enum_names_detail::kFeatureProtocolNames(protocol);
}

const char* true_false(bool value) {
    return value ? "true" : "false";
}

std::ostream& operator<<(std::ostream& out, const ConfigItem& item) {
    return out << config_item_name(item);
}
std::ostream& operator<<(std::ostream& out, const BusType& type) {
    return out << bus_type_name(type);
}
std::ostream& operator<<(std::ostream& out, const DeviceType& type) {
    return out << device_type_name(type);
}
std::ostream& operator<<(std::ostream& out, const ProtocolType& type) {
    return out << protocol_type_name(type);
}
std::ostream& operator<<(std::ostream& out, const FeatureProtocol& protocol) {
    return out << feature_protocol_name(protocol);
}

std::ostream& operator<<(std::ostream& out, const Byte& byte) {
    // Widened to unsigned so the stream formats a number rather than a character.
    return out << static_cast<unsigned>(byte);
}

} // namespace devio
