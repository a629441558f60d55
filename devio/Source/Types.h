#pragma once

#include <cstdint>

namespace devio {

// The element of every device-library byte buffer (std::vector<devio::Byte>).
using Byte = std::uint8_t;

// The device library's switches; the printed names come from the shared name table.
enum class ConfigItem : std::int32_t {
    Bluetooth = 0,
    Ble = 1,
    BleMonitor = 2,
    Blepp = 3,
    BleScan = 4, // printed "Unknown"
    Ombrix = 5,
    Usb = 6,
    BleDisableCccd = 7,
    OmbrixBrb = 8,
    GenericCache = 9,
    IgnoreHpp20Busy = 10,
    SystemCommandMutex = 11,
    ResetPolicy2 = 12,
    Reserved13 = 13, // read by nothing, printed "Unknown"
};

// The kind of bus a device was found on.
enum class BusType : std::int32_t {
    Usb = 0,
    Ombrix = 1,
    Bluetooth = 2,
    Ble = 3,
    Unknown = 4,
    Accessory = 5,
};

// The kind of device a receiver reports.
enum class DeviceType : std::int32_t {
    Keyboard = 1,
    Mouse = 2,
    Numpad = 3,
    Presenter = 4,
    SpeakerPhone = 5,
    Unknown = 6,
    RemoteControl = 7,
    Trackball = 8,
    Touchpad = 9,
    Tablet = 10,
    Gamepad = 11,
    Joystick = 12,
    IlluminationLight = 13,
};

// The radio link of a device behind a receiver.
enum class ProtocolType : std::int32_t {
    Bluetooth = 1,
    TwentySevenMhz = 2,
    Narvel = 3,
    Velqa = 4,
    DfuLite = 5,
    VelqaLite = 6,
    VelqaHighReportRate = 7,
    VelqaGamepad = 8,
    Pelmark = 9,
    MarskRom = 10,
    OmbrixV2 = 11,
    Talvane1 = 12,
    Talvane2 = 13,
    Talvane2LLPM = 14,
    Talvane2CA = 15,
    BlePro = 16,
};

// The protocol generation a device or feature speaks above HID.
enum class FeatureProtocol : std::int32_t {
    Hpp10 = 1,
    Hpp20 = 2,
    Verpp = 3,
};

} // namespace devio
