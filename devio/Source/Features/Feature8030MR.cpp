/*
 * Implements the MR key through the shared feature skeleton. SetLED is a one-byte command. Button
 * reports are reduced to one pressed flag before reaching subscribers.
 */
#include "devio/Source/Features/Feature8030MR.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

// Ties feature number 0x8030 and the HID++ 2.0 protocol to this class and its force-inclusion
// type.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8030, regHIDPP200x8030, IFeature8030MR, 0x8030, Feature8030MR,
                   FeatureProtocol::Hpp20)

namespace feature8030_detail {

constexpr int kSetLED = 0;

constexpr int kButtonEvent = 0;
constexpr std::size_t kButtonEventMinimum = 1;
// Only this bit of the first payload byte is tested.
constexpr Byte kPressedBit = 0x01;

} // namespace feature8030_detail

Feature8030MR::Feature8030MR(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8030MR::SetLED(bool on) {
    // true sends 1, false sends 0.
    return skeleton::command(*this, feature8030_detail::kSetLED, {static_cast<Byte>(on ? 1 : 0)});
}

void Feature8030MR::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(*this, function, payload, feature8030_detail::kButtonEvent,
                             feature8030_detail::kButtonEventMinimum,
                             "IFeature8030MR::Report::onButtonReport", [](const std::vector<Byte>& bytes) {
                                 // Byte 0x03 gives true and 0x02 gives false, since only bit 0
                                 // counts.
                                 const bool state = (bytes[0] & feature8030_detail::kPressedBit) != 0;
                                 return [state](Report* subscriber) { subscriber->onButtonReport(state); };
                             });
}

} // namespace devio
