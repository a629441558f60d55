#pragma once

// How the placeholder firmware images embedded in the program are laid out. No real firmware ships:
// the build makes one image per catalogue row from these rules, and the simulated devices and
// bootloaders that take them read them by the same rules.

#include <array>
#include <cstddef>
#include <cstdint>

namespace firmware_image {

// A ".dfu" image: a 16-byte header, then 16-byte packets.
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kDataSize = 16 * 1024;

// Header byte 0: the entity the device restarts once the image is written.
inline constexpr std::uint8_t kEntityMain = 0;
inline constexpr std::uint8_t kEntitySoftDevice = 5;

inline constexpr std::size_t kEntityAt = 0;
inline constexpr std::size_t kProductIdAt = 1; // two bytes, big-endian
inline constexpr std::size_t kMajorAt = 3;
inline constexpr std::size_t kMinorAt = 4;
inline constexpr std::size_t kBuildAt = 5; // two bytes, big-endian

inline std::array<std::uint8_t, kHeaderSize> header(std::uint8_t entity, std::uint16_t productId, std::uint8_t major,
                                                    std::uint8_t minor, std::uint16_t build) {
    std::array<std::uint8_t, kHeaderSize> bytes{};
    bytes[kEntityAt] = entity;
    bytes[kProductIdAt] = static_cast<std::uint8_t>(productId >> 8);
    bytes[kProductIdAt + 1] = static_cast<std::uint8_t>(productId);
    bytes[kMajorAt] = major;
    bytes[kMinorAt] = minor;
    bytes[kBuildAt] = static_cast<std::uint8_t>(build >> 8);
    bytes[kBuildAt + 1] = static_cast<std::uint8_t>(build);
    return bytes;
}

// A receiver's Intel HEX image: data records inside the bootloader's flash window, then the
// end-of-file record. The data starts at address 0: a bootloader that writes piece by piece takes
// the line at 0 last, as the write that commits the image, and refuses an image without one.
inline constexpr std::uint32_t kFlashWindowStart = 0x0000;
inline constexpr std::uint32_t kFlashWindowEnd = 0x8000; // one past the last byte
inline constexpr std::size_t kHexDataSize = 0x800;
inline constexpr std::size_t kHexRecordSize = 16;

// The signature that goes with a HEX image.
inline constexpr std::size_t kSignatureSize = 256;

} // namespace firmware_image
