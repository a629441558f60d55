/*
 * Implements the sensor resolution feature over HID++ 2.0. The getters each send one function
 * request and decode big-endian 16-bit resolutions from fixed reply positions. Setting a
 * resolution needs the feature version, which version() learns lazily through cacheFeatureVersion
 * and keeps in an atomic, so SetSensorDPI may first query the Root feature. GetSensorDPIList
 * parses a zero-terminated list in which a 0xE0 high byte marks the step; SetSensorDPIwithClamping
 * builds on it to hold a requested value within the listed span before handing it to SetSensorDPI.
 */
#include "devio/Source/Features/Feature2201AdjustableDPI.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureVersion.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2201AdjustableDPI, regHIDPP200x2201, IFeature2201AdjustableDPI,
                   0x2201, Feature2201AdjustableDPI, FeatureProtocol::Hpp20)

namespace feature2201_detail {

constexpr const char* kTag = "Feature2201AdjustableDPI";
constexpr unsigned kDebug = 3;

// The id under which the Root feature is asked for this feature's version.
constexpr unsigned int kFeatureId = 0x2201;
constexpr int kGetSensorCount = 0;
constexpr int kGetSensorDPIList = 1;
constexpr int kGetSensorDPI = 2; // also the default resolution, at bytes 3-4
constexpr int kSetSensorDPI = 3;
// Smallest list reply: the echoed index and two 16-bit entries.
constexpr std::size_t kListMinimum = 5;
// The echoed index plus one 16-bit resolution.
constexpr std::size_t kDpiMinimum = 3;
constexpr std::size_t kDefaultDpiAt = 3;
constexpr Byte kStepMarker = 0xE0;
// Versions 0 and 1 set the resolution without a level.
constexpr unsigned int kLastVersionWithoutLevel = 1;

// Keeps only the low 8 bits: an index of 257 goes out as 1.
Byte low_byte(unsigned int value) {
    return static_cast<Byte>(value);
}

} // namespace feature2201_detail

Feature2201AdjustableDPI::Feature2201AdjustableDPI(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_cachedVersion(kFeatureVersionUnknown) {}

int Feature2201AdjustableDPI::version() {
    if (m_cachedVersion == static_cast<unsigned int>(kFeatureVersionUnknown)) {
        cacheFeatureVersion();
    }
    return static_cast<int>(m_cachedVersion.load());
}

void Feature2201AdjustableDPI::cacheFeatureVersion() {
    const int learned = root_feature_version(device(), feature2201_detail::kFeatureId, Cached::Yes);
    // Only a known answer is stored, so a failed query leaves the unknown marker in place for a
    // later retry.
    if (learned != kFeatureVersionUnknown) {
        m_cachedVersion = static_cast<unsigned int>(learned);
    }
}

bool Feature2201AdjustableDPI::level_in_request() {
    // Example: version 1 gives false, version 2 true, and the unknown 255 also true.
    return static_cast<unsigned int>(version()) > feature2201_detail::kLastVersionWithoutLevel;
}

bool Feature2201AdjustableDPI::GetSensorCount(unsigned int& count) {
    DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                "Feature2201AdjustableDPI::GetSensorCount");
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2201_detail::kGetSensorCount, {}, payload, Cached::Yes) ||
        !wire::has_minimum(payload, 1)) {
        return false;
    }
    // Byte 0 of the reply is the sensor count.
    count = payload[0];
    return true;
}

bool Feature2201AdjustableDPI::GetSensorDPIList(std::vector<unsigned short>& list, unsigned int& step,
                                                unsigned int index) {
    step = 0;
    list.clear();
    DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                "Feature2201AdjustableDPI::GetSensorDPIList (index=%d)", index);
    std::vector<Byte> payload;
    // Fails when the reply is shorter than five bytes or byte 0 doesn't echo the index's low byte.
    if (!sendFeatureCommand(feature2201_detail::kGetSensorDPIList, {feature2201_detail::low_byte(index)},
                            payload, Cached::Yes) ||
        !wire::has_minimum(payload, feature2201_detail::kListMinimum) ||
        !wire::echo_matches(payload, 0, feature2201_detail::low_byte(index))) {
        return false;
    }
    // Big-endian entries from byte 1 up to a zero entry; 0xE0xx sets the step. A lone last byte
    // means the list ran past the reply without its end.
    for (std::size_t at = 1; at < payload.size(); at += 2) {
        // A 6-byte reply, for instance, leaves the pair at 5 without its second byte.
        if (at + 1 == payload.size()) {
            ErrorStatus(ErrorCode::CommandResponseInvalid).extract();
            return false;
        }
        const unsigned short entry = wire::be16(payload, at);
        // A zero entry ends the list; anything after it is ignored.
        if (entry == 0) {
            return true;
        }
        if (payload[at] == feature2201_detail::kStepMarker) {
            step = payload[at + 1];
            DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                        "Feature2201AdjustableDPI::GetSensorDPIList: step=%d", step);
        } else {
            list.push_back(entry);
            DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                        "Feature2201AdjustableDPI::GetSensorDPIList: value=%d", entry);
        }
    }
    return true;
}

bool Feature2201AdjustableDPI::GetSensorDPI(unsigned short& dpi, unsigned int index) {
    dpi = 0;
    DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                "Feature2201AdjustableDPI::GetSensorDPI (index=%d)", index);
    std::vector<Byte> payload;
    if (!sendFeatureCommand(feature2201_detail::kGetSensorDPI, {feature2201_detail::low_byte(index)}, payload,
                            Cached::No) ||
        !wire::has_minimum(payload, feature2201_detail::kDpiMinimum)) {
        return false;
    }
    // Bytes 1-2 after the echoed index carry the current resolution.
    dpi = wire::be16(payload, 1);
    return true;
}

bool Feature2201AdjustableDPI::GetDefaultDPI(unsigned short& dpi, unsigned int index) {
    dpi = 0;
    std::vector<Byte> payload;
    // The same request as GetSensorDPI, but sent with Cached::Yes.
    if (!sendFeatureCommand(feature2201_detail::kGetSensorDPI, {feature2201_detail::low_byte(index)}, payload,
                            Cached::Yes)) {
        return false;
    }
    dpi = wire::be16(payload, feature2201_detail::kDefaultDpiAt);
    return true;
}

bool Feature2201AdjustableDPI::SetSensorDPI(unsigned short dpi, unsigned int index, unsigned int dpiLevel) {
    const bool with_level = level_in_request();
    // Example: index 0, 1600 and level 2 give 00 06 40 02 on version 2 and 00 06 40 on version 1.
    std::vector<Byte> params{feature2201_detail::low_byte(index)};
    wire::append_be16(params, dpi);
    if (with_level) {
        params.push_back(feature2201_detail::low_byte(dpiLevel));
        DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                    "Feature2201AdjustableDPI::SetSensorDPI (index=%d) (dpi=%d) (dpiLevel=%d)", index, dpi,
                    dpiLevel);
    } else {
        DEVIO_TRACE(feature2201_detail::kTag, feature2201_detail::kDebug,
                    "Feature2201AdjustableDPI::SetSensorDPI (index=%d) (dpi=%d)", index, dpi);
    }
    std::vector<Byte> payload;
    // The reply is discarded; the result is just whether the exchange succeeded.
    return sendFeatureCommand(feature2201_detail::kSetSensorDPI, params, payload, Cached::No);
}

bool Feature2201AdjustableDPI::SetSensorDPIwithClamping(unsigned short dpi, unsigned int index,
                                                        unsigned int dpiLevel) {
    std::vector<unsigned short> list;
    unsigned int step = 0;
    // A failed list request sends nothing.
    if (!GetSensorDPIList(list, step, index)) {
        return false;
    }
    // A list that ends at once has no span to clamp into.
    if (list.empty()) {
        ErrorStatus(ErrorCode::Failure, "empty resolution list").extract();
        return false;
    }
    // Clamps between the first and last entries in the device's order, without snapping to entries
    // or the step: with {400, 800, 1600}, 100 becomes 400, 3200 becomes 1600 and 1000 stays 1000.
    const unsigned short clamped = dpi < list.front() ? list.front() : std::min(dpi, list.back());
    // The level is zeroed when it won't be sent; SetSensorDPI checks the version again itself.
    const unsigned int level = level_in_request() ? dpiLevel : 0;
    return SetSensorDPI(clamped, index, level);
}

} // namespace devio
