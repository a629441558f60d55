#pragma once

#include <QString>

// The colour of the page images: dark ones for light backgrounds, or white ones for dark backgrounds.
enum ImageColor : int {
    ImageColorDefault = 0,
    ImageColorWhite = 1,
};

// The page images, by their place in the resources.
enum ImageCollection : int {
    ImageAreYouSure = 0,
    ImageBatteryLow,
    ImageConnect,
    ImageKeyboardCommunication,
    ImageKeyboardUpdateInterrupted,
    ImageKeyboard,
    ImageMouseCommunication,
    ImageMouseUpdateInterrupted,
    ImageMouse,
    ImageOne,
    ImagePanora,
    ImageReceiver,
    ImageSearching,
    ImageSettings,
    ImageSkipped,
    ImageTick,
    ImageTimeout,
    ImageTurnOffAndOn,
    ImageWrong,
};

// The resource names of the page images in one of the host's colours.
class ImageSet {
public:
    ImageSet() = default;
    explicit ImageSet(ImageColor color) : m_color(color) {}

    QString getImageName(ImageCollection image) const;
    ImageColor color() const { return m_color; }

private:
    ImageColor m_color = ImageColorDefault;
};
