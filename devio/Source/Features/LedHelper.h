#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "devio/Source/Types.h"

// The LED colour lists of the rev-light features, between one 32-bit colour per LED (0x00RRGGBB, or
// an intensity, or zero for off) and the byte layouts the LED hardware carries. Every packer and
// unpacker appends to the list it is given, so callers may put header bytes in front. Header-only:
// the feature files' link rule is for feature classes, and this holds no state.
namespace LedHelper {

// The layout a device announces; other values (0 = not read yet) pass through and decode nothing.
enum LedType : unsigned char {
    Rgb888 = 1, // three bytes per LED: red, green, blue
    Mono8 = 2,  // one intensity byte per LED
    Mono1 = 3,  // one bit per LED, LED 0 in bit 0 of the first byte
};

namespace detail {

inline constexpr std::size_t kRgbBytes = 3;
inline constexpr unsigned kBitsPerByte = 8;

// The mono packers stop at `count` LEDs, or at the end of the list.
inline std::size_t leds_to_pack(unsigned char count, const std::vector<unsigned int>& colours) {
    return std::min<std::size_t>(count, colours.size());
}

} // namespace detail

inline void PackMono1(unsigned char count, std::vector<devio::Byte>* output,
                      const std::vector<unsigned int>& colours) {
    const std::size_t leds = detail::leds_to_pack(count, colours);
    devio::Byte bits = 0;
    for (std::size_t led = 0; led < leds; ++led) {
        if (colours[led] != 0) {
            bits = static_cast<devio::Byte>(bits | 1u << (led % detail::kBitsPerByte));
        }
        if (led % detail::kBitsPerByte == detail::kBitsPerByte - 1 || led + 1 == leds) {
            output->push_back(bits);
            bits = 0;
        }
    }
}

inline void UnpackMono1(unsigned char count, std::vector<unsigned int>* output,
                        const std::vector<devio::Byte>& bytes) {
    const std::size_t leds = std::min<std::size_t>(count, bytes.size() * detail::kBitsPerByte);
    for (std::size_t led = 0; led < leds; ++led) {
        output->push_back(bytes[led / detail::kBitsPerByte] >> (led % detail::kBitsPerByte) & 1u);
    }
}

inline void PackMono8(unsigned char count, std::vector<devio::Byte>* output,
                      const std::vector<unsigned int>& colours) {
    const std::size_t leds = detail::leds_to_pack(count, colours);
    for (std::size_t led = 0; led < leds; ++led) {
        output->push_back(static_cast<devio::Byte>(colours[led]));
    }
}

inline void UnpackMono8(unsigned char count, std::vector<unsigned int>* output,
                        const std::vector<devio::Byte>& bytes) {
    const std::size_t leds = std::min<std::size_t>(count, bytes.size());
    output->insert(output->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(leds));
}

// Every colour of the list goes out, whatever the count says.
inline void PackRgb888(unsigned char /*count*/, std::vector<devio::Byte>* output,
                       const std::vector<unsigned int>& colours) {
    for (const unsigned int colour : colours) {
        output->push_back(static_cast<devio::Byte>(colour >> 16));
        output->push_back(static_cast<devio::Byte>(colour >> 8));
        output->push_back(static_cast<devio::Byte>(colour));
    }
}

// The count comes from the device: the list ends at the last whole colour the bytes hold.
inline void UnpackRgb888(unsigned char count, std::vector<unsigned int>* output,
                         const std::vector<devio::Byte>& bytes) {
    const std::size_t leds = std::min<std::size_t>(count, bytes.size() / detail::kRgbBytes);
    for (std::size_t led = 0; led < leds; ++led) {
        const std::size_t at = led * detail::kRgbBytes;
        output->push_back(static_cast<unsigned int>(bytes[at]) << 16 |
                          static_cast<unsigned int>(bytes[at + 1]) << 8 | bytes[at + 2]);
    }
}

inline unsigned int BuildRgb888(unsigned char red, unsigned char green, unsigned char blue) {
    return static_cast<unsigned int>(red) << 16 | static_cast<unsigned int>(green) << 8 | blue;
}

inline void SplitRgb888(unsigned int colour, unsigned char* red, unsigned char* green, unsigned char* blue) {
    *red = static_cast<unsigned char>(colour >> 16);
    *green = static_cast<unsigned char>(colour >> 8);
    *blue = static_cast<unsigned char>(colour);
}

// The packer and unpacker of the device's layout, as the rev-light features pick them: false, with
// nothing appended, for a type outside 1 to 3.
inline bool PackByType(LedType type, unsigned char count, std::vector<devio::Byte>* output,
                       const std::vector<unsigned int>& colours) {
    switch (type) {
    case Rgb888:
        PackRgb888(count, output, colours);
        return true;
    case Mono8:
        PackMono8(count, output, colours);
        return true;
    case Mono1:
        PackMono1(count, output, colours);
        return true;
    }
    return false;
}

inline bool UnpackByType(LedType type, unsigned char count, std::vector<unsigned int>* output,
                         const std::vector<devio::Byte>& bytes) {
    switch (type) {
    case Rgb888:
        UnpackRgb888(count, output, bytes);
        return true;
    case Mono8:
        UnpackMono8(count, output, bytes);
        return true;
    case Mono1:
        UnpackMono1(count, output, bytes);
        return true;
    }
    return false;
}

inline std::string toString(const LedType& type) {
    switch (type) {
    case Rgb888:
        return "Rgb888";
    case Mono8:
        return "Mono8";
    case Mono1:
        return "Mono1";
    }
    return "Unknown";
}

} // namespace LedHelper
