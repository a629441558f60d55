#pragma once

#include <cstdint>

namespace legacy {

// What the enumeration knows of one HID device.
struct HID_DeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

// One top-level collection of a HID device; the identifier is (position << 56) | the device
// reference's low 56 bits, unique across the engine.
struct HID_CollectionInfo {
    std::uint64_t collectionId = 0;
    std::uint32_t usage = 0;
    std::uint32_t usagePage = 0;
    std::uint32_t maxInputReportSize = 0;
    std::uint32_t maxOutputReportSize = 0;
    std::uint32_t maxFeatureReportSize = 0;
};

// The vendor page of HID++ collections and the bootloader's page.
inline constexpr std::uint32_t kHidppUsagePage = 0xFF00;
inline constexpr std::uint32_t kBootloaderUsagePage = 0xFFB0;

} // namespace legacy
