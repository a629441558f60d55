#include "app/PlatformHelpers.h"

#include <QVariant>
#include <QWidget>

#include "app/logging/xLog.h"

namespace {

constexpr const char* kTag = "platform";
constexpr unsigned kInfo = 2;
constexpr const char* kDoneProperty = "ToolbarButtonsDone";

} // namespace

bool setToolbarButtons(QWidget* window) {
    if (window == nullptr || !window->isWindow()) {
        DFU_TRACE(kTag, kInfo, "Return from setToolbarButtons because windowWidget is not a window");
        return false;
    }
    const QVariant done = window->property(kDoneProperty);
    if (done.isValid() && done.toBool()) {
        DFU_TRACE(kTag, kInfo, "Return from setToolbarButtons because toolbarButtons is done");
        return true;
    }
    DFU_TRACE(kTag, kInfo, "Setting props in setToolbarButtons\n");
    window->setProperty(kDoneProperty, true);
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
