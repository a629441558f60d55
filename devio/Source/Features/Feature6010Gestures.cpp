/*
 * Adapts feature 0x6010's eight-flag Gestures6010 record to the array form that the shared
 * touchpad_items helpers read and write, so reading four sets and writing one set each take a
 * single helper call.
 */
#include "devio/Source/Features/Feature6010Gestures.h"

#include "devio/Source/Features/TouchpadItems.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature6010Gestures, regHIDPP200x6010, IFeature6010Gestures, 0x6010,
                   Feature6010Gestures, FeatureProtocol::Hpp20)

namespace feature6010_detail {

constexpr std::size_t kItems = 8;
using Items = std::array<bool, kItems>;

// Member k goes to index k, and from_items reverses it exactly, so a record survives a round trip
// unchanged.
Items to_items(const IIFeature6010Gestures::Gestures6010& g) {
    return {g.item0, g.item1, g.item2, g.item3, g.item4, g.item5, g.item6, g.item7};
}

IIFeature6010Gestures::Gestures6010 from_items(const Items& i) {
    return {i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7]};
}

} // namespace feature6010_detail

bool Feature6010Gestures::GetTouchpadFWItems(Gestures6010& a, Gestures6010& b, Gestures6010& c, Gestures6010& d) {
    return touchpad_items::read_sets<feature6010_detail::kItems>(*this, feature6010_detail::from_items, a, b,
                                                                 c, d);
}

bool Feature6010Gestures::SetTouchpadFWItems(Gestures6010 items) {
    return touchpad_items::write<feature6010_detail::kItems>(*this, feature6010_detail::to_items(items));
}

// Every notification is dropped, whatever its event or payload.
void Feature6010Gestures::onFeatureReport(int /*event*/, const std::vector<Byte>& /*payload*/) {}

} // namespace devio
