#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Types.h"

// Reading the payloads of feature replies and notifications. A byte past the payload's end reads 0,
// as the engine's padding of every report to 20 bytes gives, so no decoder reads outside the vector,
// whatever a device, a scripted reply or a direct hook call hands it.
namespace devio::wire {

using hidpp::byte_at;

inline std::uint16_t be16(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(payload, at) << 8 | byte_at(payload, at + 1));
}

inline std::uint16_t le16(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(payload, at + 1) << 8 | byte_at(payload, at));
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

// The payload's bytes from `from` to its end; none when it ends before.
inline std::vector<Byte> bytes_from(const std::vector<Byte>& payload, std::size_t from) {
    if (from >= payload.size()) {
        return {};
    }
    return {payload.begin() + static_cast<std::ptrdiff_t>(from), payload.end()};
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
// CommandResponseInvalid and gives false. A missing byte reads 0.
inline bool echo_matches(const std::vector<Byte>& payload, std::size_t at, Byte expected) {
    if (byte_at(payload, at) == expected) {
        return true;
    }
    ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
    return false;
}

} // namespace devio::wire
