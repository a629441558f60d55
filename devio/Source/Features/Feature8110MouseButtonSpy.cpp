/*
 * Sends the five requests of the mouse button spy feature through the shared skeleton helpers, and
 * turns its button notifications into calls on subscribed Report objects. Each method builds its
 * parameter bytes, names a function number and a minimum reply length, and returns the helper's
 * result. Nothing is kept between calls, so starting or stopping the spy changes only the device.
 */
#include "devio/Source/Features/Feature8110MouseButtonSpy.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8110, regHIDPP200x8110, IFeature8110MouseButtonSpy, 0x8110,
                   Feature8110MouseButtonSpy, FeatureProtocol::Hpp20)

namespace feature8110_detail {

// Function numbers of the feature's requests; notifications are numbered separately below.
constexpr int kGetButtonCount = 0;
constexpr int kStartSpy = 1;
constexpr int kStopSpy = 2;
constexpr int kGetButtonMap = 3;
constexpr int kSetButtonMap = 4;
// Even the commands test their reply's length.
constexpr std::size_t kShortMinimum = 1;
// The button map is exactly this many bytes both ways: SetButtonMap sends it in full and
// GetButtonMap copies it from the reply.
constexpr std::size_t kMapEntries = 16;

constexpr int kButtonEvent = 0;
// A button event must carry at least this many bytes, though only the first two are decoded.
constexpr std::size_t kButtonEventMinimum = 8;

} // namespace feature8110_detail

Feature8110MouseButtonSpy::Feature8110MouseButtonSpy(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8110MouseButtonSpy::GetButtonCount(int* count) {
    // A null pointer is refused before any request goes out.
    if (count == nullptr) {
        return skeleton::refuse();
    }
    return skeleton::read_byte(*this, feature8110_detail::kGetButtonCount, {}, *count);
}

bool Feature8110MouseButtonSpy::StartSpy() {
    std::vector<Byte> reply;
    // The reply must hold at least one byte even though it is then discarded.
    return skeleton::request(*this, feature8110_detail::kStartSpy, {}, reply,
                             {feature8110_detail::kShortMinimum});
}

bool Feature8110MouseButtonSpy::StopSpy() {
    std::vector<Byte> reply;
    return skeleton::request(*this, feature8110_detail::kStopSpy, {}, reply,
                             {feature8110_detail::kShortMinimum});
}

bool Feature8110MouseButtonSpy::GetButtonMap(std::vector<Byte>& map) {
    return skeleton::query(*this, feature8110_detail::kGetButtonMap, {}, {feature8110_detail::kMapEntries},
                           [&](const std::vector<Byte>& reply) {
                               // Copies exactly the count given as the reply minimum, so the
                               // minimum and this copy must change together.
                               map.assign(reply.begin(), reply.begin() + feature8110_detail::kMapEntries);
                           });
}

bool Feature8110MouseButtonSpy::SetButtonMap(const std::vector<Byte>& map) {
    std::vector<Byte> params(feature8110_detail::kMapEntries);
    for (std::size_t i = 0; i < feature8110_detail::kMapEntries; ++i) {
        // For example, a map of {3, 1} is sent as 3, 1, 3, 4, ... 16: each missing position
        // defaults to its own one-based number.
        params[i] = i < map.size() ? map[i] : static_cast<Byte>(i + 1);
    }
    std::vector<Byte> reply;
    return skeleton::request(*this, feature8110_detail::kSetButtonMap, params, reply,
                             {feature8110_detail::kMapEntries});
}

void Feature8110MouseButtonSpy::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(
        *this, function, payload, feature8110_detail::kButtonEvent, feature8110_detail::kButtonEventMinimum,
        "Feature8110MouseButtonSpy::Report::onButtonReport", [](const std::vector<Byte>& bytes) {
            // Bytes 0x01 then 0x04 decode to 0x0104, or 260.
            const unsigned short buttons = wire::be16(bytes, 0);
            return [buttons](Report* subscriber) { subscriber->onButtonReport(buttons); };
        });
}

} // namespace devio
