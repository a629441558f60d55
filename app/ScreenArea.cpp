#include "app/ScreenArea.h"

#include <QScreen>
#include <QWidget>
#include <utility>

namespace screen_area_detail {

// GUI thread only, as every window that asks.
ScreenArea::Source& source() {
    static ScreenArea::Source installed;
    return installed;
}

QSize screenArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen != nullptr ? screen->availableGeometry().size() : QSize();
}

} // namespace screen_area_detail

QSize ScreenArea::available(const QWidget& window) {
    return screen_area_detail::source() ? screen_area_detail::source()(window)
                                        : screen_area_detail::screenArea(window);
}

ScreenArea::Source ScreenArea::set(Source replacement) {
    return std::exchange(screen_area_detail::source(), std::move(replacement));
}

QSize ScreenArea::fit(QSize wanted, QSize room) {
    return room.isEmpty() ? wanted : wanted.boundedTo(room);
}
