/*
 * Reads, writes and resets a device's friendly name over HID++ 2.0 feature 0x0007.
 * GetFriendlyNameLen yields the current, maximum and default lengths, and each whole-name method
 * first takes the one it needs from there. Each single chunk is read through the per-chunk
 * GetNameHelper, which checks the reply and drops its echoed index byte. The static GetNameHelper
 * then joins chunks until the length is covered. Writes cut the name with fitting_length so that
 * no UTF-8 character is split, then send it as zero-padded 15-byte chunks, each led by its start
 * index.
 */
#include "devio/Source/Features/Feature0007DeviceFriendlyName.h"

#include <algorithm>
#include <array>
#include <utility>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion0007, regHIDPP200x0007, IFeature0007DeviceFriendlyName, 0x0007,
                   Feature0007DeviceFriendlyName, FeatureProtocol::Hpp20)

namespace feature0007_detail {

constexpr const char* kTag = "Feature0007DeviceFriendlyName";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

constexpr int kGetFriendlyNameLen = 0;
constexpr int kGetFriendlyName = 1;
constexpr int kGetDefaultFriendlyName = 2;
constexpr int kSetFriendlyName = 3;
constexpr int kResetFriendlyName = 4;

// Sizes used: three one-byte lengths, a 16-byte chunk reply (an echoed index plus 15 name bytes),
// a one-byte echo of the written index, and 15 name bytes per write.
constexpr std::size_t kLengthsSize = 3;
constexpr std::size_t kChunkReplySize = 16;
constexpr std::size_t kEchoSize = 1;
constexpr std::size_t kWriteChunkSize = 15;
constexpr Byte kContinuationBit = 0x80;

struct LeadByte {
    Byte mask;
    std::size_t length;
};
// The lead bytes of UTF-8 characters, longest first: the first mask a byte holds wholly names it.
constexpr std::array<LeadByte, 5> kLeading{{{0xFC, 6}, {0xF8, 5}, {0xF0, 4}, {0xE0, 3}, {0xC0, 2}}};

// Example: 0xE2 fails the 0xFC, 0xF8 and 0xF0 masks but holds 0xE0 wholly, so it leads 3 bytes. A
// continuation byte such as 0x82 matches no mask and gives 0, and so does any ASCII byte.
std::size_t lead_length(Byte value) {
    for (const auto& lead : kLeading) {
        if ((value & lead.mask) == lead.mask) {
            return lead.length;
        }
    }
    return 0;
}

// This is true for lead and continuation bytes alike, so it only tells that a byte belongs to some
// multi-byte character.
bool in_multibyte(Byte value) {
    return (value & kContinuationBit) != 0;
}

// How many bytes of `name` fit in `maxLength` without cutting a UTF-8 character: a character
// whose lead byte stands before the limit but whose end lies beyond it is left out whole.
std::size_t fitting_length(const std::string& name, unsigned short maxLength) {
    std::size_t n = std::min<std::size_t>(maxLength, name.size());
    // A cut that is empty or ends in an ASCII byte splits no character.
    if (n == 0 || !in_multibyte(static_cast<Byte>(name[n - 1]))) {
        return n;
    }
    // Walks back over high-bit bytes to the lead byte of the last kept character. Example: bytes
    // 61 62 E2 82 AC with maxLength 4 give n = 4. At i = 2 the lead needs 3 bytes, and 2 + 3
    // exceeds 4, so only 2 bytes fit. With maxLength 5 the character ends right at the limit and
    // all 5 bytes fit.
    for (std::size_t i = n - 1;; --i) {
        const std::size_t length = lead_length(static_cast<Byte>(name[i]));
        if (length != 0) {
            return i + length > maxLength ? i : n;
        }
        // Reaching the start, or an ASCII byte, before any lead byte leaves n unchanged.
        if (i == 0 || !in_multibyte(static_cast<Byte>(name[i - 1]))) {
            return n;
        }
    }
}

} // namespace feature0007_detail

Feature0007DeviceFriendlyName::Feature0007DeviceFriendlyName(int id, Byte index, std::weak_ptr<IDevice> device,
                                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature0007DeviceFriendlyName::GetFriendlyNameLen(unsigned short* nameLen, unsigned short* nameMaxLen,
                                                       unsigned short* defaultNameLen) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature0007_detail::kGetFriendlyNameLen, {}, reply,
                       feature0007_detail::kLengthsSize)) {
        return false;
    }
    // Each length is one byte of the reply. Callers pass nullptr for the lengths they don't need.
    write_out(nameLen, reply[0]);
    write_out(nameMaxLen, reply[1]);
    write_out(defaultNameLen, reply[2]);
    DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kInfo,
                "Feature0007DeviceFriendlyName::GetFriendlyNameLen(*nameLen = %d, *nameMaxLen = %d, "
                "*defaultNameLen = %d)",
                reply[0], reply[1], reply[2]);
    return true;
}

bool Feature0007DeviceFriendlyName::GetNameHelper(unsigned short charIndex, std::vector<Byte>* chunk, int function,
                                                  const std::string& operationName) {
    std::vector<Byte> reply;
    // Only the low byte of charIndex is sent.
    if (!sendFeatureCommand(function, {static_cast<Byte>(charIndex)}, reply, Cached::No)) {
        DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kError,
                    "Feature0007DeviceFriendlyName::%s(charIndex = %d), feature command returned false",
                    operationName.c_str(), charIndex);
        return false;
    }
    if (reply.size() < feature0007_detail::kChunkReplySize) {
        DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kError,
                    "Feature0007DeviceFriendlyName::%s(charIndex = %d), response too short",
                    operationName.c_str(), charIndex);
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    // A mismatched echo is only traced; the chunk is still returned as a success.
    if (reply[0] != charIndex) {
        DEVIO_TRACE(
            feature0007_detail::kTag, feature0007_detail::kError,
            "Feature0007DeviceFriendlyName::%s(charIndex = %d), return charIndex (= %d) does not match "
            "parameter charIndex",
            operationName.c_str(), charIndex, reply[0]);
    }
    // The chunk is the reply from byte 1 on, which is 15 bytes for a 16-byte reply.
    write_out(chunk, wire::bytes_from(reply, 1));
    DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kInfo,
                "Feature0007DeviceFriendlyName::%s(charIndex = %d)", operationName.c_str(), charIndex);
    return true;
}

bool Feature0007DeviceFriendlyName::GetFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) {
    return GetNameHelper(charIndex, chunk, feature0007_detail::kGetFriendlyName, "GetFriendlyName");
}

bool Feature0007DeviceFriendlyName::GetDefaultFriendlyName(unsigned short charIndex, std::vector<Byte>* chunk) {
    return GetNameHelper(charIndex, chunk, feature0007_detail::kGetDefaultFriendlyName,
                         "GetDefaultFriendlyName");
}

bool Feature0007DeviceFriendlyName::SetFriendlyName(unsigned short charIndex,
                                                    const std::vector<Byte>& chunk) {
    std::vector<Byte> reply;
    // The parameters are the index byte followed by the chunk as given. The reply is a one-byte
    // echo of the index, and a mismatch there is only traced.
    if (!wire::request(*this, feature0007_detail::kSetFriendlyName,
                       wire::joined({static_cast<Byte>(charIndex)}, chunk), reply,
                       feature0007_detail::kEchoSize)) {
        return false;
    }
    if (reply[0] != charIndex) {
        DEVIO_TRACE(
            feature0007_detail::kTag, feature0007_detail::kError,
            "Feature0007DeviceFriendlyName::SetFriendlyName(charIndex = %d), return charIndex (= %d) does "
            "not match parameter charIndex",
            charIndex, reply[0]);
    }
    DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kInfo,
                "Feature0007DeviceFriendlyName::SetFriendlyName(charIndex = %d)", reply[0]);
    return true;
}

bool Feature0007DeviceFriendlyName::ResetFriendlyName() {
    // Sends function 4 with no parameters and reads no data back.
    if (!wire::command(*this, feature0007_detail::kResetFriendlyName, {})) {
        DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kError,
                    "Feature0007DeviceFriendlyName::ResetFriendlyName() failed");
        return false;
    }
    DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kInfo,
                "Feature0007DeviceFriendlyName::ResetFriendlyName()");
    return true;
}

bool Feature0007DeviceFriendlyName::GetFriendlyName(std::string* name) {
    unsigned short length = 0;
    // The current length bounds this read; the default name below uses the default length instead.
    if (!GetFriendlyNameLen(&length, nullptr, nullptr)) {
        return false;
    }
    return GetNameHelper(name, length, [this](unsigned short at, std::vector<Byte>* chunk) {
        return GetFriendlyName(at, chunk);
    });
}

bool Feature0007DeviceFriendlyName::GetDefaultFriendlyName(std::string* name) {
    unsigned short length = 0;
    if (!GetFriendlyNameLen(nullptr, nullptr, &length)) {
        return false;
    }
    return GetNameHelper(name, length, [this](unsigned short at, std::vector<Byte>* chunk) {
        return GetDefaultFriendlyName(at, chunk);
    });
}

bool Feature0007DeviceFriendlyName::GetNameHelper(std::string* name, unsigned short length,
                                                  const ChunkReader& readChunk) {
    if (!name) {
        return false;
    }
    // The string is cleared first, so after a failure it holds only the chunks read before it.
    name->clear();
    for (unsigned short at = 0; at < length;) {
        std::vector<Byte> chunk;
        if (!readChunk(at, &chunk)) {
            return false;
        }
        // A chunk that carries nothing would never move the index on.
        if (chunk.empty()) {
            ErrorStatus(ErrorCode::NameTruncated).extract();
            return false;
        }
        // A chunk that starts with a zero byte ends the read early, and this still counts as a
        // success.
        if (chunk[0] == 0) {
            return true;
        }
        // Whole chunks are appended. Example: a length of 20 with 15-byte chunks reads at 0 and at
        // 15 and returns 30 bytes, filler included.
        name->append(chunk.begin(), chunk.end());
        at = static_cast<unsigned short>(at + chunk.size());
    }
    return true;
}

bool Feature0007DeviceFriendlyName::SetFriendlyName(const std::string& name) {
    unsigned short maxLength = 0;
    if (!GetFriendlyNameLen(nullptr, &maxLength, nullptr)) {
        return false;
    }
    // If either the name or maxLength is 0, no chunk is written and the call still succeeds.
    const std::size_t n = feature0007_detail::fitting_length(name, maxLength);
    for (std::size_t at = 0; at < n; at += feature0007_detail::kWriteChunkSize) {
        const std::size_t size = std::min(feature0007_detail::kWriteChunkSize, n - at);
        // Every chunk is 15 bytes, zero-filled past the name. Example: 20 bytes go out as index 0
        // with 15 bytes, then index 15 with 5 bytes and 10 zeros.
        std::vector<Byte> chunk(feature0007_detail::kWriteChunkSize, Byte{0});
        std::copy_n(name.begin() + static_cast<std::ptrdiff_t>(at), size, chunk.begin());
        if (!SetFriendlyName(static_cast<unsigned short>(at), chunk)) {
            DEVIO_TRACE(feature0007_detail::kTag, feature0007_detail::kError,
                        "Feature0007DeviceFriendlyName::SetFriendlyName(charIndex = %d) failed",
                        static_cast<int>(at));
            return false;
        }
    }
    return true;
}

} // namespace devio
