/*
 * Reads and writes a headset's bass-tone level over HID++ 2.0 functions 0 and 1, and passes the
 * device's change report to Report listeners. The getter reads one reply byte into the caller's
 * int and traces it only on success. The setter narrows the int to one parameter byte for
 * skeleton::command. onFeatureReport leaves it to skeleton::notify to match function 0 and check
 * the payload length.
 */
#include "devio/Source/Features/Feature8305BassTone.h"

#include <utility>

#include "devio/Source/Features/AudioAdjust.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8305, regHIDPP200x8305, IFeature8305BassTone, 0x8305,
                   Feature8305BassTone, FeatureProtocol::Hpp20)

namespace feature8305_detail {

constexpr const char* kTag = "Feature8305BassTone";
constexpr unsigned kInfo = 2;

constexpr int kGetLevel = 0;
constexpr int kSetLevel = 1;

// The event reads byte 0 alone but, as the sidetone event, needs three.
constexpr int kChanged = 0;
constexpr std::size_t kChangedBytes = 3;
constexpr const char* kChangedJob = "Feature8305BassTone::Report::onBassToneChangeEvent";

} // namespace feature8305_detail

Feature8305BassTone::Feature8305BassTone(int id, Byte index, std::weak_ptr<IDevice> device,
                                         FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8305BassTone::getBassToneLevel(int& level) {
    if (!audio::read_byte(*this, feature8305_detail::kGetLevel, level)) {
        return false;
    }
    DEVIO_TRACE(feature8305_detail::kTag, feature8305_detail::kInfo,
                "Feature8305BassTone::getBassToneLevel(level = %d)", level);
    return true;
}

bool Feature8305BassTone::setBassToneLevel(const int& level) {
    // Narrowed before the trace, so the log shows the byte sent; no range check is made here.
    const Byte sent = static_cast<Byte>(level);
    DEVIO_TRACE(feature8305_detail::kTag, feature8305_detail::kInfo,
                "Feature8305BassTone::setBassToneLevel(level = %d)", sent);
    return skeleton::command(*this, feature8305_detail::kSetLevel, {sent});
}

void Feature8305BassTone::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(
        *this, function, payload, feature8305_detail::kChanged, feature8305_detail::kChangedBytes,
        feature8305_detail::kChangedJob, [](const std::vector<Byte>& bytes) {
            // Only byte 0 is kept, copied into the callback so it outlives the payload.
            const unsigned int level = bytes[0];
            return [level](Report* subscriber) { subscriber->onBassToneChangeEvent(level); };
        });
}

} // namespace devio
