/*
 * Reads feature 0x4540's keyboard layout code with one request and returns the first reply byte as
 * the layout.
 */
#include "devio/Source/Features/Feature4540KBLayout.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4540KBLayout, regHIDPP200x4540, IFeature4540KBLayout, 0x4540,
                   Feature4540KBLayout, FeatureProtocol::Hpp20)

namespace feature4540_detail {

constexpr const char* kTag = "Feature4540KBLayout";
constexpr int kGetKeyboardLayout = 0;
constexpr std::size_t kMinimum = 1;

} // namespace feature4540_detail

bool Feature4540KBLayout::GetKeyboardLayout(int& layout) {
    std::vector<Byte> reply;
    // Cached::Yes lets a stored reply answer repeat calls, and the one-byte minimum is what makes
    // reading reply[0] below valid.
    if (!steps::ask(*this, feature4540_detail::kGetKeyboardLayout, {}, Cached::Yes,
                    feature4540_detail::kMinimum, reply)) {
        return false;
    }
    layout = reply[0];
    DEVIO_TRACE(feature4540_detail::kTag, steps::kTraceInfo,
                "Feature4540KBLayout::GetKeyboardLayout(layout = %d)", layout);
    return true;
}

} // namespace devio
