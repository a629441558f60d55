#include "app/ScreenArea.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace screen_area_detail {

// Qt hands the available area and the frame in device-independent pixels rounded from the
// screen's, and rounds the window's size and place back: at any ratio but 1 each may be off by half
// a pixel, so a cut side keeps one pixel clear at each of its ends.
constexpr int kRoundingAllowance = 1;

// GUI thread only, as every window that asks.
ScreenArea::Source& source() {
    static ScreenArea::Source installed;
    return installed;
}

QRect screenArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// One side: the client's length, where the frame starts when the frame is centred in the area, and
// whether the side had to be cut.
struct Side {
    int length;
    int frameStart;
    bool cut;
};

Side placeSide(int wanted, int areaStart, int areaLength, int frameBefore, int frameAfter, int allowance) {
    const int frame = frameBefore + frameAfter;
    const int room = areaLength - frame - 2 * allowance;
    const bool cut = wanted > room;
    const int length = cut ? std::max(1, room) : wanted;
    return {length, areaStart + (areaLength - length - frame) / 2, cut};
}

} // namespace screen_area_detail

QRect ScreenArea::available(const QWidget& window) {
    return screen_area_detail::source() ? screen_area_detail::source()(window)
                                        : screen_area_detail::screenArea(window);
}

ScreenArea::Source ScreenArea::set(Source replacement) {
    return std::exchange(screen_area_detail::source(), std::move(replacement));
}

ScreenArea::Placement ScreenArea::place(QSize wanted, const QRect& available, const QMargins& frame,
                                        qreal ratio) {
    using screen_area_detail::placeSide;
    if (available.isEmpty()) {
        return {wanted, std::nullopt};
    }
    const int allowance = ratio == 1.0 ? 0 : screen_area_detail::kRoundingAllowance;
    const auto across =
        placeSide(wanted.width(), available.x(), available.width(), frame.left(), frame.right(), allowance);
    const auto down =
        placeSide(wanted.height(), available.y(), available.height(), frame.top(), frame.bottom(), allowance);
    Placement placement{QSize(across.length, down.length), std::nullopt};
    if (across.cut || down.cut) {
        // A side that fits keeps the frame centred too: the window manager's place is given up anyway.
        placement.framePosition = QPoint(across.frameStart, down.frameStart);
    }
    return placement;
}
