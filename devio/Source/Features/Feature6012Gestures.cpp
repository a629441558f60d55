/*
 * Adapts feature 0x6012's four-flag Gestures6012 record to the array form the shared
 * touchpad_items helpers use, so reading four sets and writing one set each take one helper call.
 */
#include "devio/Source/Features/Feature6012Gestures.h"

#include "devio/Source/Features/TouchpadItems.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature6012Gestures, regHIDPP200x6012, IFeature6012Gestures, 0x6012,
                   Feature6012Gestures, FeatureProtocol::Hpp20)

namespace feature6012_detail {

constexpr std::size_t kItems = 4;
using Items = std::array<bool, kItems>;

// Member k maps to index k in both directions, so to_items and from_items are exact inverses.
Items to_items(const IIFeature6012Gestures::Gestures6012& g) { return {g.item0, g.item1, g.item2, g.item3}; }

IIFeature6012Gestures::Gestures6012 from_items(const Items& i) { return {i[0], i[1], i[2], i[3]}; }

} // namespace feature6012_detail

bool Feature6012Gestures::GetTouchpadWin8FWItems(Gestures6012& a, Gestures6012& b, Gestures6012& c,
                                                 Gestures6012& d) {
    return touchpad_items::read_sets<feature6012_detail::kItems>(*this, feature6012_detail::from_items, a, b,
                                                                 c, d);
}

bool Feature6012Gestures::SetTouchpadWin8FWItems(Gestures6012 items) {
    return touchpad_items::write<feature6012_detail::kItems>(*this, feature6012_detail::to_items(items));
}

// Every notification is ignored, whatever its event or payload.
void Feature6012Gestures::onFeatureReport(int /*event*/, const std::vector<Byte>& /*payload*/) {}

} // namespace devio
