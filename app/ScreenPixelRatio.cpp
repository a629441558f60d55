/*
 * Gives the device pixel ratio from a source installed with set, or, when none is installed, from
 * the first screen Qt lists. It falls back to 1.0 when there are no screens.
 */
#include "app/ScreenPixelRatio.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

namespace screen_pixel_ratio_detail {

constexpr double kNoScreenRatio = 1.0;

// GUI thread only, as every widget that asks.
ScreenPixelRatio::Source& source() {
    static ScreenPixelRatio::Source installed;
    return installed;
}

double firstScreenRatio() {
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? kNoScreenRatio : screens.first()->devicePixelRatio();
}

} // namespace screen_pixel_ratio_detail

double ScreenPixelRatio::current() {
    return screen_pixel_ratio_detail::source() ? screen_pixel_ratio_detail::source()()
                                               : screen_pixel_ratio_detail::firstScreenRatio();
}

// std::exchange hands back the old source so that a test can put it back later. An empty
// replacement makes current read the screens again.
ScreenPixelRatio::Source ScreenPixelRatio::set(Source replacement) {
    return std::exchange(screen_pixel_ratio_detail::source(), std::move(replacement));
}
