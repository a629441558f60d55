/*
 * Implements the M-key feature through the shared feature skeleton. The count is read once from a
 * cached reply. SetMkeyLED turns an Mkey value into an LED mask byte through a fixed table,
 * refusing values beyond it. Button reports are reduced to their first byte before reaching
 * subscribers.
 */
#include "devio/Source/Features/Feature8020Mkeys.h"

#include <array>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Ties feature number 0x8020 and the HID++ 2.0 protocol to this class and its force-inclusion
// type.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8020, regHIDPP200x8020, IFeature8020Mkeys, 0x8020, Feature8020Mkeys,
                   FeatureProtocol::Hpp20)

namespace feature8020_detail {

constexpr const char* kTag = "Feature8020Mkeys";
constexpr unsigned kInfo = 2;

// Function numbers sent with each request.
constexpr int kGetCount = 0;
constexpr int kSetMkeyLED = 1;
// The LED mask byte of each Mkey value: none, then one bit per M-key.
constexpr std::array<Byte, 4> kLedMask{0x00, 0x01, 0x02, 0x04};

// A button report needs one payload byte, because only byte 0 is read.
constexpr int kButtonEvent = 0;
constexpr std::size_t kButtonEventMinimum = 1;

} // namespace feature8020_detail

Feature8020Mkeys::Feature8020Mkeys(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8020Mkeys::GetCount(int& count) {
    if (!skeleton::read_byte(*this, feature8020_detail::kGetCount, {}, count, Cached::Yes)) {
        return false;
    }
    // The text has always ended without its closing parenthesis; log readers match it so.
    DEVIO_TRACE(feature8020_detail::kTag, feature8020_detail::kInfo, "Feature8020Mkeys::GetCount(count = %d",
                count);
    return true;
}

bool Feature8020Mkeys::SetMkeyLED(Mkey mkey) {
    // The Mkey value indexes kLedMask directly, so the size check must come first. Mkey3 is index
    // 3 and sends mask 0x04, NoMkey sends 0x00, and a cast value of 4 is refused without any
    // request.
    if (mkey >= feature8020_detail::kLedMask.size()) {
        return skeleton::refuse();
    }
    // The single parameter byte is the mask, not the Mkey number itself.
    return skeleton::command(*this, feature8020_detail::kSetMkeyLED, {feature8020_detail::kLedMask[mkey]});
}

void Feature8020Mkeys::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(*this, function, payload, feature8020_detail::kButtonEvent,
                             feature8020_detail::kButtonEventMinimum,
                             "IFeature8020Mkeys::Report::onButtonReport", [](const std::vector<Byte>& bytes) {
                                 // The state byte is copied into the returned callback, so
                                 // subscribers never hold a reference into the payload.
                                 const Byte state = bytes[0];
                                 return [state](Report* subscriber) { subscriber->onButtonReport(state); };
                             });
}

} // namespace devio
