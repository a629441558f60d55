#pragma once

#include <QSize>
#include <functional>

class QWidget;

// The room a window has on its screen: the screen's available area (without the desktop's
// panels) in device-independent pixels, which shrinks as high-DPI scaling grows. Tests put their
// own answer in place.
class ScreenArea {
public:
    using Source = std::function<QSize(const QWidget& window)>;

    // Empty when the window has no screen.
    static QSize available(const QWidget& window);
    // Replaces the answer (null restores the screens') and returns the previous source.
    static Source set(Source source);
    // The wanted size with each side that does not fit cut down to the room; an empty room
    // limits nothing.
    static QSize fit(QSize wanted, QSize room);
};
