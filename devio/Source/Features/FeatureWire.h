#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Types.h"

// Reading the payloads of feature replies and notifications. A byte past the payload's end reads 0,
// as the engine's padding of every report to 20 bytes gives, so no decoder reads outside the vector,
// whatever a device, a scripted reply or a direct hook call hands it.
namespace devio::wire {

using hidpp::byte_at;
using hidpp::joined;

inline std::uint16_t be16(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(payload, at) << 8 | byte_at(payload, at + 1));
}

inline std::uint16_t le16(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(payload, at + 1) << 8 | byte_at(payload, at));
}

// Signed readings of the same bytes.
inline int s8(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::int8_t>(byte_at(payload, at));
}

// A big-endian two's-complement 16-bit value (FF FE reads -2).
inline std::int16_t be16_signed(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::int16_t>(be16(payload, at));
}

inline std::uint32_t be24(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint32_t>(byte_at(payload, at)) << 16 |
           static_cast<std::uint32_t>(be16(payload, at + 1));
}

inline std::uint32_t be32(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint32_t>(be16(payload, at)) << 16 | be16(payload, at + 2);
}

inline std::uint32_t le32(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint32_t>(le16(payload, at + 2)) << 16 | le16(payload, at);
}

// Bit n (0: least significant) of a flags byte.
inline bool bit(Byte value, unsigned int n) {
    return (value >> n & 1u) != 0;
}

// Four little-endian bytes as a signed integer or as an IEEE 754 float.
inline std::int32_t le32_signed(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::int32_t>(le32(payload, at));
}

inline float le32_float(const std::vector<Byte>& payload, std::size_t at) {
    return std::bit_cast<float>(le32(payload, at));
}

// The payload's bytes from `from` to its end; none when it ends before.
inline std::vector<Byte> bytes_from(const std::vector<Byte>& payload, std::size_t from) {
    if (from >= payload.size()) {
        return {};
    }
    return {payload.begin() + static_cast<std::ptrdiff_t>(from), payload.end()};
}

// Bytes added at the end of parameters: room is made first and the bytes copied into it, as an
// insert at the end of a vector whose short size GCC 12 knows has it warn of a copy out of bounds.
template <typename Range>
void append(std::vector<Byte>& params, const Range& bytes) {
    const std::size_t at = params.size();
    params.resize(at + std::size(bytes));
    std::copy(std::begin(bytes), std::end(bytes), params.begin() + static_cast<std::ptrdiff_t>(at));
}

inline void append(std::vector<Byte>& params, std::initializer_list<Byte> bytes) {
    append<std::initializer_list<Byte>>(params, bytes);
}

// The two bytes of a 16-bit value in wire order, for building parameters.
inline void append_be16(std::vector<Byte>& params, unsigned int value) {
    params.push_back(static_cast<Byte>(value >> 8));
    params.push_back(static_cast<Byte>(value));
}

inline void append_le16(std::vector<Byte>& params, unsigned int value) {
    params.push_back(static_cast<Byte>(value));
    params.push_back(static_cast<Byte>(value >> 8));
}

inline void append_be32(std::vector<Byte>& params, std::uint32_t value) {
    append_be16(params, value >> 16);
    append_be16(params, value & 0xFFFF);
}

// Writes four little-endian bytes at `at`, growing `params` when it is shorter.
inline void put_le32(std::vector<Byte>& params, std::size_t at, std::uint32_t value) {
    if (params.size() < at + 4) {
        params.resize(at + 4, Byte{0});
    }
    for (std::size_t i = 0; i < 4; ++i) {
        params[at + i] = static_cast<Byte>(value >> (8 * i));
    }
}

// N flags packed into one byte, the first at bit N - 1 and the last at bit 0; higher bits are 0 when
// packed and ignored when unpacked.
template <std::size_t N>
std::array<bool, N> unpack_flags(Byte packed) {
    std::array<bool, N> flags{};
    for (std::size_t k = 0; k < N; ++k) {
        flags[k] = (packed >> (N - 1 - k) & 1) != 0;
    }
    return flags;
}

template <std::size_t N>
Byte pack_flags(const std::array<bool, N>& flags) {
    Byte packed = 0;
    for (std::size_t k = 0; k < N; ++k) {
        packed = static_cast<Byte>(packed | (flags[k] ? 1 : 0) << (N - 1 - k));
    }
    return packed;
}

// The decoder's minimum length: a shorter payload sets the thread's last-error record to
// CommandResponseTooShort, with no text and system value 0, and gives false.
inline bool has_minimum(const std::vector<Byte>& payload, std::size_t minimum) {
    if (payload.size() >= minimum) {
        return true;
    }
    ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
    return false;
}

// A reply must repeat an index or command byte of its request: a wrong echo sets
// CommandResponseInvalid (or the feature's own code) and gives false. A missing byte reads 0.
inline bool echo_matches(const std::vector<Byte>& payload, std::size_t at, Byte expected,
                         ErrorCode code = ErrorCode::CommandResponseInvalid) {
    if (byte_at(payload, at) == expected) {
        return true;
    }
    ErrorStatus(code).extract();
    return false;
}

} // namespace devio::wire
