/*
 * Implements 0x807B over five device functions: the description from function 0, then colour and
 * name reads and writes for a pattern index. GetInfo passes Cached::Yes, and GetPatternColors and
 * both setters call it again each time to get the layout, LED count, pattern counts or name limit.
 * Colour and name data start at byte 2 of each message, after the index or type and a second
 * header byte.
 */
#include "devio/Source/Features/Feature807BRpmLedPattern.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion807B, regHIDPP200x807B, IFeature807BRpmLedPattern, 0x807B,
                   Feature807BRpmLedPattern, FeatureProtocol::Hpp20)

namespace feature807b_detail {

constexpr int kGetInfo = 0;
constexpr int kGetPatternColors = 1;
constexpr int kSetPatternColors = 2;
constexpr int kGetPatternName = 3;
constexpr int kSetPatternName = 4;

// The feature's own short-reply refusals leave the thread's record as the request left it.
constexpr std::size_t kInfoBytes = 5;
constexpr std::size_t kColoursMinimum = 3;
constexpr std::size_t kNameMinimum = 2;
constexpr std::size_t kDataStart = 2; // index or type and length come first

} // namespace feature807b_detail

Feature807BRpmLedPattern::Feature807BRpmLedPattern(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// The first five reply bytes map in order to the five Info members. Direct indexing relies on
// silent_minimum(kInfoBytes) having already turned away shorter replies.
bool Feature807BRpmLedPattern::GetInfo(Info* info) {
    if (!info) {
        return skeleton::refuse();
    }
    return skeleton::query(
        *this, feature807b_detail::kGetInfo, {}, skeleton::silent_minimum(feature807b_detail::kInfoBytes),
        [&](const std::vector<Byte>& reply) {
            info->patternCount1 = reply[0];
            info->patternCount2 = reply[1];
            info->maxNameLength = reply[2];
            info->ledType = static_cast<LedHelper::LedType>(reply[3]);
            info->ledCount = reply[4];
        },
        Cached::Yes);
}

// Needs the LED layout and count before asking for colours. Unlike the setters, it checks no index
// bound.
bool Feature807BRpmLedPattern::GetPatternColors(unsigned char index, PatternType* type,
                                                std::vector<unsigned int>* colours) {
    if (!type || !colours) {
        return skeleton::refuse();
    }
    Info info;
    if (!GetInfo(&info)) {
        return false;
    }
    return skeleton::query(
        *this, feature807b_detail::kGetPatternColors, {index},
        skeleton::silent_minimum(feature807b_detail::kColoursMinimum), [&](const std::vector<Byte>& reply) {
            *type = static_cast<PatternType>(reply[1]);
            // Reply byte 1 is the pattern type. This callback returns UnpackByType's result,
            // unlike the other callbacks here, which return nothing.
            return LedHelper::UnpackByType(info.ledType, info.ledCount, colours,
                                           wire::bytes_from(reply, feature807b_detail::kDataStart));
        });
}

bool Feature807BRpmLedPattern::info_for_index(unsigned char index, Info& info) {
    // Compared as int: two counts of 255 allow index 255 without wrapping.
    return GetInfo(&info) && int{index} <= int{info.patternCount1} + int{info.patternCount2};
}

bool Feature807BRpmLedPattern::SetPatternColors(unsigned char index, PatternType type,
                                                const std::vector<unsigned int>& colours) {
    Info info;
    if (!info_for_index(index, info)) {
        return false;
    }
    std::vector<Byte> params{index, static_cast<Byte>(type)};
    // A packing failure is refused before anything is sent, so the device sees no partial pattern.
    if (!LedHelper::PackByType(info.ledType, info.ledCount, &params, colours)) {
        return skeleton::refuse();
    }
    return skeleton::command(*this, feature807b_detail::kSetPatternColors, params);
}

bool Feature807BRpmLedPattern::GetPatternName(unsigned char index, std::string* name) {
    if (!name) {
        return skeleton::refuse();
    }
    return skeleton::query(*this, feature807b_detail::kGetPatternName, {index},
                           skeleton::silent_minimum(feature807b_detail::kNameMinimum),
                           [&](const std::vector<Byte>& reply) {
                               // A length beyond the reply ends the name with the reply.
                               const auto text = wire::bytes_from(reply, feature807b_detail::kDataStart);
                               // Example: reply byte 1 says 10 but only 6 text bytes follow, so
                               // the name has 6 characters.
                               const std::size_t length = std::min<std::size_t>(reply[1], text.size());
                               name->assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
                           });
}

bool Feature807BRpmLedPattern::SetPatternName(unsigned char index, const std::string& name) {
    Info info;
    // A name longer than maxNameLength is rejected before sending, with a plain false rather than
    // refuse(). An empty name still goes out, with length 0.
    if (!info_for_index(index, info) || name.size() > info.maxNameLength) {
        return false;
    }
    // The message is the index and the name's length byte, followed by the name.
    return skeleton::command(*this, feature807b_detail::kSetPatternName,
                             wire::joined({index, static_cast<Byte>(name.size())}, name));
}

} // namespace devio
