/*
 * Window setup and fixed system answers for a platform whose window manager draws the frame.
 * setToolbarButtons titles a window and gives it the program's icon once, marking it with a
 * dynamic property; the other functions return constants or do nothing.
 */
#include "app/PlatformHelpers.h"

#include <QIcon>
#include <QVariant>
#include <QWidget>

#include "app/ApplicationIdentity.h"
#include "app/logging/xLog.h"

namespace platform_helpers_detail {

constexpr const char* kTag = "platform";
constexpr unsigned kInfo = 2;
constexpr const char* kDoneProperty = "ToolbarButtonsDone";

} // namespace platform_helpers_detail

bool setToolbarButtons(QWidget* window) {
    if (window == nullptr || !window->isWindow()) {
        DFU_TRACE(platform_helpers_detail::kTag, platform_helpers_detail::kInfo,
                  "Return from setToolbarButtons because windowWidget is not a window");
        return false;
    }
    // The mark lives on the window itself as a dynamic property, so the once-per-window rule needs
    // no table here.
    const QVariant done = window->property(platform_helpers_detail::kDoneProperty);
    if (done.isValid() && done.toBool()) {
        DFU_TRACE(platform_helpers_detail::kTag, platform_helpers_detail::kInfo,
                  "Return from setToolbarButtons because toolbarButtons is done");
        return true;
    }
    DFU_TRACE(platform_helpers_detail::kTag, platform_helpers_detail::kInfo,
              "Setting props in setToolbarButtons\n");
    // The window manager draws the title bar: it shows the program's name and icon.
    Q_INIT_RESOURCE(page_images);
    window->setWindowTitle(QString::fromLatin1(kApplicationDisplayName));
    window->setWindowIcon(QIcon(QString::fromLatin1(kApplicationIconResource)));
    // Set only after title and icon are in place; a call that returned early above leaves the
    // window unmarked.
    window->setProperty(platform_helpers_detail::kDoneProperty, true);
    return true;
}

bool IsTransparentToolBarSupported() {
    return true;
}

bool IsProcessElevated() {
    return false;
}

bool CreateElevatedProcess(const std::string&, bool) {
    return false;
}

void PauseWindowsDriverUpdate() {}

void RestoreWindowsDriverUpdate() {}
