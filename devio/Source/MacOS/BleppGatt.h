/*
 * Names the GATT services and characteristics the LE part looks for, each built once per process
 * by parsing its string at start-up, so every file that includes this header shares one object per
 * name.
 */
#pragma once

#include "platform/bluetooth/CoreBluetooth.h"

namespace devio::blepp_gatt {

// The GATT items of HID++ over Bluetooth LE.
inline const platform::bluetooth::CBUUID kDeviceInformationService =
    platform::bluetooth::CBUUID::UUIDWithString("180a");
inline const platform::bluetooth::CBUUID kSerialNumberString = platform::bluetooth::CBUUID::UUIDWithString("2a25");
inline const platform::bluetooth::CBUUID kPnpId = platform::bluetooth::CBUUID::UUIDWithString("2a50");
inline const platform::bluetooth::CBUUID kHidppService =
    platform::bluetooth::CBUUID::UUIDWithString("00010000-0000-1000-8000-011F2000046D");
// Each characteristic differs from its service only in the first group's low digits: 00010001
// under 00010000, and 00050001 under 00050000.
inline const platform::bluetooth::CBUUID kHidppCharacteristic =
    platform::bluetooth::CBUUID::UUIDWithString("00010001-0000-1000-8000-011F2000046D");
// The only service scanning filters on.
inline const platform::bluetooth::CBUUID kHidppServiceSecond =
    platform::bluetooth::CBUUID::UUIDWithString("00050000-0000-1000-8000-011F2000046D");
inline const platform::bluetooth::CBUUID kHidppCharacteristicSecond =
    platform::bluetooth::CBUUID::UUIDWithString("00050001-0000-1000-8000-011F2000046D");

} // namespace devio::blepp_gatt
