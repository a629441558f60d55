#include "app/ScreenPixelRatio.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

namespace {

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

} // namespace

double ScreenPixelRatio::current() {
    return source() ? source()() : firstScreenRatio();
}

ScreenPixelRatio::Source ScreenPixelRatio::set(Source replacement) {
    return std::exchange(source(), std::move(replacement));
}
