/*
 * Chooses Qt's platform before the application starts. If no platform is set and no display
 * variable is set, it switches to the offscreen platform and reports the display as missing.
 */
#include "app/DisplayPlatform.h"

#include <QtGlobal>

namespace display_platform_detail {

constexpr const char* kPlatformVariable = "QT_QPA_PLATFORM";
constexpr const char* kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY"};
constexpr const char* kWindowless = "offscreen";

// A variable that is set but empty counts as absent.
bool anyDisplay() {
    for (const char* variable : kDisplayVariables) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            return true;
        }
    }
    return false;
}

} // namespace display_platform_detail

// A platform the user asked for is kept, whatever it needs.
DisplayPlatform DisplayPlatform::settle() {
    if (!qEnvironmentVariableIsEmpty(display_platform_detail::kPlatformVariable) ||
        display_platform_detail::anyDisplay()) {
        return DisplayPlatform(false);
    }
    // This must happen before the application object reads the variable.
    qputenv(display_platform_detail::kPlatformVariable, display_platform_detail::kWindowless);
    return DisplayPlatform(true);
}
