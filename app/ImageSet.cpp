/*
 * Maps each page image to its resource name, adding "_white" for white image sets.
 */
#include "app/ImageSet.h"

#include <array>

namespace image_set_detail {

// The order must match ImageCollection exactly, because the enum value is used as the index. The
// size ImageWrong + 1 keeps the two aligned in length.
constexpr std::array<const char*, ImageWrong + 1> kImageBaseNames{
    ":/Images/areYouSure_2x",
    ":/Images/batteryLow_2x",
    ":/Images/connect_2x",
    ":/Images/keyboardCommunication_2x",
    ":/Images/keyboardUpdateInterrupted_2x",
    ":/Images/keyboard_2x",
    ":/Images/mouseCommunication_2x",
    ":/Images/mouseUpdateInterrupted_2x",
    ":/Images/mouse_2x",
    ":/Images/one_2x",
    ":/Images/panora_2x",
    ":/Images/receiver_2x",
    ":/Images/searching_2x",
    ":/Images/settings_2x",
    ":/Images/skipped_2x",
    ":/Images/tick_2x",
    ":/Images/timeout_2x",
    ":/Images/turnOffAndOn_2x",
    ":/Images/wrong_2x",
};

} // namespace image_set_detail

QString ImageSet::getImageName(ImageCollection image) const {
    const auto index = static_cast<unsigned>(image);
    // A value outside the enum returns an empty name.
    if (index >= image_set_detail::kImageBaseNames.size()) {
        return {};
    }
    QString name = QString::fromLatin1(image_set_detail::kImageBaseNames[index]);
    // Example: ImageTick (15) in white gives ":/Images/tick_2x_white.png".
    if (m_color == ImageColorWhite) {
        name += QStringLiteral("_white");
    }
    return name + QStringLiteral(".png");
}
