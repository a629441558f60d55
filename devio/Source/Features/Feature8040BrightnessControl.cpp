/*
 * Implements brightness control through the shared feature skeleton. getInfo and getBrightness
 * send requests and decode fixed reply offsets into the caller's outputs. setBrightness sends the
 * value as two bytes. Brightness-change reports are decoded the same way as getBrightness before
 * reaching subscribers. None of these requests asks for the cached reply.
 */
#include "devio/Source/Features/Feature8040BrightnessControl.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

// Ties feature number 0x8040 and the HID++ 2.0 protocol to this class and its force-inclusion
// type.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8040, regHIDPP200x8040, IFeature8040BrightnessControl, 0x8040,
                   Feature8040BrightnessControl, FeatureProtocol::Hpp20)

namespace feature8040_detail {

// Function numbers sent with each request.
constexpr int kGetInfo = 0;
constexpr int kGetBrightness = 1;
constexpr int kSetBrightness = 2;
// The shortest replies getInfo and getBrightness accept before decoding.
constexpr std::size_t kInfoMinimum = 6;
constexpr std::size_t kBrightnessMinimum = 2;

// Change reports use function 0 and need the two brightness bytes.
constexpr int kBrightnessEvent = 0;
constexpr std::size_t kBrightnessEventMinimum = 2;

} // namespace feature8040_detail

Feature8040BrightnessControl::Feature8040BrightnessControl(int id, Byte index, std::weak_ptr<IDevice> device,
                                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8040BrightnessControl::getInfo(Info& info) {
    return skeleton::query(*this, feature8040_detail::kGetInfo, {}, {feature8040_detail::kInfoMinimum},
                           [&](const std::vector<Byte>& reply) {
                               info.word0 = wire::be16(reply, 0);
                               // Bytes 2 and 3 are copied as they stand.
                               info.byte2 = reply[2];
                               info.byte3 = reply[3];
                           });
}

bool Feature8040BrightnessControl::getBrightness(unsigned short& brightness) {
    // The brightness is the 16-bit value at reply offsets 0 and 1.
    return skeleton::query(*this, feature8040_detail::kGetBrightness, {},
                           {feature8040_detail::kBrightnessMinimum},
                           [&](const std::vector<Byte>& reply) { brightness = wire::be16(reply, 0); });
}

bool Feature8040BrightnessControl::setBrightness(unsigned short brightness) {
    std::vector<Byte> params;
    // The value becomes the two parameter bytes, written by the append counterpart of the be16
    // read in getBrightness.
    wire::append_be16(params, brightness);
    return skeleton::command(*this, feature8040_detail::kSetBrightness, params);
}

void Feature8040BrightnessControl::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(*this, function, payload, feature8040_detail::kBrightnessEvent,
                             feature8040_detail::kBrightnessEventMinimum,
                             "Feature8040BrightnessControl::Report::onBrightnessChanged",
                             [](const std::vector<Byte>& bytes) {
                                 // Decoded exactly as getBrightness decodes its reply, so a
                                 // subscriber and a query see the same number.
                                 const unsigned short brightness = wire::be16(bytes, 0);
                                 return [brightness](Report* subscriber) { subscriber->onBrightnessChanged(brightness); };
                             });
}

} // namespace devio
