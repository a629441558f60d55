/*
 * Writes the device's name and reads and writes its property records. The name goes out in 15-byte
 * pieces, each behind a one-byte offset, and is then committed with a length clipped to the
 * device's maximum name count. Property records travel as an id byte, a byte holding a flag in bit
 * 7 and a length in the low seven bits, and 14 data bytes, which start at byte 2 of a reply.
 */
#include "devio/Source/Features/Feature1806ConfigurableDeviceProperties.h"

#include <algorithm>
#include <span>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1806, regHIDPP200x1806, IFeature1806ConfigurableDeviceProperties,
                   0x1806, Feature1806ConfigurableDeviceProperties, FeatureProtocol::Hpp20)

namespace feature1806_detail {

constexpr int kGetDeviceNameMaxCount = 0;
constexpr int kSetDeviceName = 1;
constexpr int kSetDeviceNameCommit = 2;
constexpr int kSetDeviceProperties = 3;
constexpr int kSetDevicePropertiesV5 = 4;
constexpr int kGetDeviceProperties = 5;

// Name bytes per set-name request; with the offset byte in front, each request carries at most 16
// parameter bytes.
constexpr std::size_t kNamePiece = 15;
// A piece's offset travels in one byte.
constexpr unsigned kLastOffset = 0xFF;
constexpr std::size_t kPropertyData = 14;
constexpr std::size_t kPropertyDataAt = 2;
constexpr Byte kFlagBit = 0x80;
constexpr Byte kLengthMask = 0x7F;

// flag_and_length(true, 5) gives 0x85; a length above 127 keeps only its low seven bits, so 130
// becomes 2.
Byte flag_and_length(bool flag, unsigned length) {
    return static_cast<Byte>((flag ? kFlagBit : 0) | (length & kLengthMask));
}

} // namespace feature1806_detail

bool Feature1806ConfigurableDeviceProperties::getDeviceNameMaxCount(unsigned& maxCount) {
    maxCount = 0;
    std::vector<Byte> reply;
    // The maximum may come from the response cache, so repeated commits do not each ask the
    // device.
    if (!wire::request(*this, feature1806_detail::kGetDeviceNameMaxCount, {}, reply, 1, Cached::Yes)) {
        return false;
    }
    maxCount = reply[0];
    return true;
}

bool Feature1806ConfigurableDeviceProperties::setDeviceName(unsigned offset, std::vector<Byte> name,
                                                            unsigned chunk) {
    // Rounds up and never goes below 1: a 31-byte name gives (31 + 14) / 15 = 3 pieces, and an
    // empty name still sends one request that holds only the offset.
    const std::size_t pieces = std::max<std::size_t>(1, (name.size() + feature1806_detail::kNamePiece - 1) /
                                                            feature1806_detail::kNamePiece);
    // With chunk 0 and 3 pieces, the last piece goes to 15 * (0 + 2) = 30. Both offsets are
    // checked before any send, so 18 pieces (last at 255) pass, while 19 pieces (last at 270) are
    // refused without a partial write.
    const unsigned last_offset =
        pieces == 1 ? offset : static_cast<unsigned>(feature1806_detail::kNamePiece * (chunk + pieces - 1));
    if (offset > feature1806_detail::kLastOffset || last_offset > feature1806_detail::kLastOffset) {
        ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
        return false;
    }
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        // Only the first piece uses the caller's offset; later pieces are placed at 15 * (chunk +
        // piece) whatever that offset was.
        const unsigned at =
            piece == 0 ? offset : static_cast<unsigned>(feature1806_detail::kNamePiece * (chunk + piece));
        const auto first = name.begin() + static_cast<std::ptrdiff_t>(piece * feature1806_detail::kNamePiece);
        const auto end =
            name.begin() +
            static_cast<std::ptrdiff_t>(std::min(name.size(), (piece + 1) * feature1806_detail::kNamePiece));
        // A failing piece stops the loop; pieces already sent stay on the device.
        if (!wire::command(*this, feature1806_detail::kSetDeviceName,
                           wire::joined({static_cast<Byte>(at)}, std::span(first, end)))) {
            return false;
        }
    }
    return true;
}

bool Feature1806ConfigurableDeviceProperties::setDeviceNameCommit(unsigned length) {
    unsigned maximum = 0;
    // If the maximum can't be read, nothing is committed; otherwise a length of 40 against a
    // maximum of 32 commits 32.
    if (!getDeviceNameMaxCount(maximum)) {
        return false;
    }
    return wire::command(*this, feature1806_detail::kSetDeviceNameCommit,
                         {static_cast<Byte>(std::min(length, maximum))});
}

bool Feature1806ConfigurableDeviceProperties::setDeviceProperties(unsigned properties) {
    // Only the low byte of `properties` is sent.
    return wire::command(*this, feature1806_detail::kSetDeviceProperties, {static_cast<Byte>(properties)});
}

bool Feature1806ConfigurableDeviceProperties::setDevicePropertiesV5(unsigned propertyId, bool flag,
                                                                    unsigned length, std::vector<Byte> data) {
    // Padding with zeros or cutting to exactly 14 bytes keeps the request a fixed size; data past
    // the 14th byte is dropped.
    data.resize(feature1806_detail::kPropertyData, Byte{0});
    return wire::command(
        *this, feature1806_detail::kSetDevicePropertiesV5,
        wire::joined({static_cast<Byte>(propertyId), feature1806_detail::flag_and_length(flag, length)},
                     data));
}

bool Feature1806ConfigurableDeviceProperties::getDeviceProperties(unsigned& propertyId, bool& flag,
                                                                  unsigned& length, std::vector<Byte>& data) {
    std::vector<Byte> reply;
    // The caller's in-values form the query, and all three are then overwritten from the reply.
    if (!wire::request(*this, feature1806_detail::kGetDeviceProperties,
                       {static_cast<Byte>(propertyId), feature1806_detail::flag_and_length(flag, length)},
                       reply, 0)) {
        return false;
    }
    propertyId = wire::byte_at(reply, 0);
    flag = (wire::byte_at(reply, 1) & feature1806_detail::kFlagBit) != 0;
    length = wire::byte_at(reply, 1) & feature1806_detail::kLengthMask;
    // `data` is grown to 14 but never shrunk; bytes past the 14th keep their old values.
    if (data.size() < feature1806_detail::kPropertyData) {
        data.resize(feature1806_detail::kPropertyData, Byte{0});
    }
    for (std::size_t i = 0; i < feature1806_detail::kPropertyData; ++i) {
        data[i] = wire::byte_at(reply, feature1806_detail::kPropertyDataAt + i);
    }
    return true;
}

} // namespace devio
