#pragma once

#include <functional>

// The device pixel ratio of the first screen in the application's list, whichever screen shows
// a window. Tests put their own answer in place.
class ScreenPixelRatio {
public:
    using Source = std::function<double()>;

    static double current();
    // Replaces the answer (null restores the screens') and returns the previous source.
    static Source set(Source source);
};
