/*
 * Reads and writes a headset's sidetone level and mute over HID++ 2.0 function numbers 0 to 3, and
 * passes its change report to listeners. The getters read one reply byte into the caller's int
 * through audio::read_byte and trace it only when the read succeeded. The setters turn their ints
 * into parameter bytes for skeleton::command. onFeatureReport hands every report to
 * skeleton::notify, telling it that function 0 is the change event, that the event needs three
 * bytes and which job name to use.
 */
#include "devio/Source/Features/Feature8300Sidetone.h"

#include <utility>

#include "devio/Source/Features/AudioAdjust.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8300, regHIDPP200x8300, IFeature8300Sidetone, 0x8300,
                   Feature8300Sidetone, FeatureProtocol::Hpp20)

namespace feature8300_detail {

constexpr const char* kTag = "Feature8300Sidetone";
constexpr unsigned kInfo = 2;

constexpr int kGetLevel = 0;
constexpr int kSetLevel = 1;
constexpr int kGetMute = 2;
constexpr int kSetMute = 3;

constexpr int kChanged = 0;
constexpr std::size_t kChangedBytes = 3;
constexpr const char* kChangedJob = "Feature8300Sidetone::Report::onSidetoneChangeEvent";

} // namespace feature8300_detail

Feature8300Sidetone::Feature8300Sidetone(int id, Byte index, std::weak_ptr<IDevice> device,
                                         FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8300Sidetone::getSidetoneLevel(int& level) {
    if (!audio::read_byte(*this, feature8300_detail::kGetLevel, level)) {
        return false;
    }
    DEVIO_TRACE(feature8300_detail::kTag, feature8300_detail::kInfo,
                "Feature8300Sidetone::getSidetoneLevel(level = %d)", level);
    return true;
}

bool Feature8300Sidetone::setSidetoneLevel(const int& level) {
    // Narrowed before the trace, so the log shows the byte actually sent rather than the int the
    // caller gave.
    const Byte sent = static_cast<Byte>(level);
    DEVIO_TRACE(feature8300_detail::kTag, feature8300_detail::kInfo,
                "Feature8300Sidetone::setSidetoneLevel(level = %d)", sent);
    return skeleton::command(*this, feature8300_detail::kSetLevel, {sent});
}

bool Feature8300Sidetone::getSidetoneMute(int& statuses) {
    if (!audio::read_byte(*this, feature8300_detail::kGetMute, statuses)) {
        return false;
    }
    DEVIO_TRACE(feature8300_detail::kTag, feature8300_detail::kInfo,
                "Feature8300Sidetone::getSidetoneMute(statuses = %d)", statuses);
    return true;
}

bool Feature8300Sidetone::setSidetoneMute(const int& first, const int& second) {
    // Two parameter bytes, from first then second; unlike the other three calls, this one writes
    // no trace.
    return skeleton::command(*this, feature8300_detail::kSetMute, audio::low_bytes(first, second));
}

void Feature8300Sidetone::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(*this, function, payload, feature8300_detail::kChanged,
                             feature8300_detail::kChangedBytes, feature8300_detail::kChangedJob,
                             [](const std::vector<Byte>& bytes) {
                                 // The indexes up to 2 rely on kChangedBytes being 3. The values
                                 // are captured by copy, so the subscriber callback does not refer
                                 // to the payload after this call returns.
                                 const unsigned int first = bytes[0];
                                 const unsigned int second = bytes[1];
                                 const unsigned int third = bytes[2];
                                 return [first, second, third](Report* subscriber) {
                                     subscriber->onSidetoneChangeEvent(first, second, third);
                                 };
                             });
}

} // namespace devio
