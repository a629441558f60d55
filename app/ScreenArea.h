#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

class QWidget;

// The room a window has on its screen: the screen's available area (without the desktop's
// panels) in device-independent pixels, which shrinks as high-DPI scaling grows. Tests put their
// own answer in place.
class ScreenArea {
public:
    using Source = std::function<QRect(const QWidget& window)>;

    // Where a window goes: the size of its client area, and where its frame's top-left corner goes
    // when a side had to be cut (none leaves the window where the window manager puts it).
    struct Placement {
        QSize size;
        std::optional<QPoint> framePosition;
    };

    // Empty when the window has no screen.
    static QRect available(const QWidget& window);
    // Replaces the answer (null restores the screens') and returns the previous source.
    static Source set(Source source);
    // The wanted client size with each side whose frame does not fit the available area cut down
    // until it does, and the frame then centred in the area; an empty area limits nothing. `frame`
    // is the window manager's frame around the client area and `ratio` the screen's device pixel
    // ratio, both as Qt reports them.
    static Placement place(QSize wanted, const QRect& available, const QMargins& frame, qreal ratio);
};
