/*
 * Gets and sets the keyboard backlight's duration byte with functions 0 and 1. It also turns each
 * notification that has at least three bytes into onBacklightChangeEvent for every subscriber.
 */
#include "devio/Source/Features/Feature1981KeyboardBacklight.h"

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1981, regHIDPP200x1981, IFeature1981KeyboardBacklight, 0x1981,
                   Feature1981KeyboardBacklight, FeatureProtocol::Hpp20)

namespace feature1981_detail {

constexpr const char* kTag = "Feature1981KeyboardBacklight";
constexpr unsigned kInfo = 2;

constexpr int kGetDuration = 0;
constexpr int kSetDuration = 1;
constexpr std::size_t kEventMinimum = 3;

} // namespace feature1981_detail

bool Feature1981KeyboardBacklight::GetBacklightDuration(short* duration) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1981_detail::kGetDuration, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, 1)) {
        return false;
    }
    // Only the first reply byte is read, even if the reply is longer.
    write_out(duration, static_cast<short>(reply[0]));
    DEVIO_TRACE(feature1981_detail::kTag, feature1981_detail::kInfo,
                "Feature1981KeyboardBacklight::GetBacklightDuration(*duration = %d, )", reply[0]);
    return true;
}

bool Feature1981KeyboardBacklight::SetBacklightDuration(short duration) {
    std::vector<Byte> reply;
    // The short is narrowed to a single parameter Byte.
    if (!sendFeatureCommand(feature1981_detail::kSetDuration, {static_cast<Byte>(duration)}, reply,
                            Cached::No)) {
        return false;
    }
    // The line shows the device's answer, not the value sent.
    DEVIO_TRACE(feature1981_detail::kTag, feature1981_detail::kInfo,
                "Feature1981KeyboardBacklight::SetBacklightDuration(*duration = %d)",
                wire::byte_at(reply, 0));
    return true;
}

// Every notification of the feature is a backlight change, whatever its event number.
void Feature1981KeyboardBacklight::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // Notifications with fewer than three bytes are dropped and no subscriber hears of them.
    if (!wire::has_minimum(payload, feature1981_detail::kEventMinimum)) {
        return;
    }
    // The lambda captures the array by value, so each subscriber call uses this copy and not the
    // payload.
    const short values[] = {payload[0], payload[1], payload[2]};
    Producer<Report>::produce(
        [=](Report* subscriber) { subscriber->onBacklightChangeEvent(values[0], values[1], values[2]); },
        "Feature1981KeyboardBacklight::Report::onBacklightChangeEvent");
}

} // namespace devio
