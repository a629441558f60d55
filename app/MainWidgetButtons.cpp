// What the wizard's two buttons do in each state, and the links of its page texts.

#include <QApplication>
#include <QDesktopServices>

#include "app/DfuPushButton.h"
#include "app/MacPermissions.h"
#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/SupportArticles.h"
#include "app/analytics/analytics.h"
#include "platform/workspace/Workspace.h"

using namespace main_widget_records;

namespace main_widget_buttons_detail {

constexpr const char* kOnLeftButtonClicked = "void MainWidget::onLeftButtonClicked()";
constexpr const char* kOnRightButtonClicked = "void MainWidget::onRightButtonClicked()";
constexpr const char* kCatalogueContext = "MainWidget";
constexpr const char* kPlatformTag = "platform";

constexpr const char* kRemovingDevice =
    "Clicked Left Button. Removing device %p from device map and resuming sequential update\n";
constexpr const char* kRightRemovingDevice =
    "Clicked Right Button. Removing device %p from device map and resuming sequential update\n";

// The link of the page texts that opens the Bluetooth pane of the system's privacy settings.
constexpr const char* kBluetoothPrivacyLink = "#bt_privacy";
constexpr const char* kBluetoothPrivacyPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth";
// Input monitoring is granted here by a udev rule: its link opens the help page that installs it.
constexpr const char* kInputPrivacyLink = "#input_privacy";
constexpr const char* kSupportedDevicesLink = "#supported_devices";

void openPrivacyPane(const char* pane) {
    if (!platform::workspace::open_url(pane)) {
        DFU_TRACE(kPlatformTag, kInfo, "No settings pane opens on this system: %s\n", pane);
    }
}

} // namespace main_widget_buttons_detail

// Both clicks run in the same frame: the window is busy while the click is handled, and the update
// events queued before it are handled first, so the click acts on the state they leave.
void MainWidget::onLeftButtonClicked() {
    const Busy busy(this);
    TRACE_AS(main_widget_buttons_detail::kOnLeftButtonClicked, "onLeftButtonClicked enter");
    dispatchClickEvent("left_button", *m_leftButton);
    actOnLeftButton(static_cast<AppState>(m_state.load()));
    TRACE_AS(main_widget_buttons_detail::kOnLeftButtonClicked, "onLeftButtonClicked exit");
}

void MainWidget::onRightButtonClicked() {
    const Busy busy(this);
    TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked, "onRightButtonClicked enter");
    dispatchClickEvent("right_button", *m_rightButton);
    actOnRightButton(static_cast<AppState>(m_state.load()));
    TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked, "onRightButtonClicked exit");
}

// The button is named by its English text whatever the interface's language.
void MainWidget::dispatchClickEvent(const char* elementId, const DfuPushButton& button) {
    const QString name = m_englishTranslator.translate(main_widget_buttons_detail::kCatalogueContext,
                                                       button.getTranslateObjectName());
    m_analytics->dispatch_click_event(getPageNameFromState(static_cast<AppState>(m_state.load())), elementId,
                                      name.toStdString(), getDeviceInfoForAnalytics(m_currentDevice));
}

void MainWidget::actOnLeftButton(AppState state) {
    switch (state) {
    case AppStateWelcome:
        SwitchToState(isMacPermissionMissing() ? AppStateEnableMacPermissions : AppStateDetectingDevices);
        break;
    case AppStateKeyboardUpdateReady:
        if (DFU_DEVICEINFO info; readDeviceInfo(m_currentDevice, info)) {
            m_deviceSessions[info.unitId].userConfirmed = true;
        }
        SwitchToState(m_deviceMap.isEmpty() ? AppStateDeviceConnectionFailure : AppStateStartKeyboardUpdate);
        break;
    case AppStateTurnDeviceOnOff:
    case AppStateTurnDeviceOnOffWithTimeout:
    case AppStateLowBattery:
    case AppStateDeviceConnectionFailure:
    case AppStateReceiverConnectionFailure:
        m_userSkippedUpdate = true;
        [[fallthrough]];
    case AppStateCurrentDeviceUpdateSuccess:
        TRACE_AS(main_widget_buttons_detail::kOnLeftButtonClicked,
                 main_widget_buttons_detail::kRemovingDevice, handle(m_currentDevice));
        ResetCurrentDevice(true);
        SwitchToState(AppStateFindUpdateableKeyboard);
        break;
    case AppStateDfuControlTimeout:
        SwitchToState(m_deviceMap.isEmpty() ? AppStateDeviceConnectionFailure : AppStateStartKeyboardUpdate);
        break;
    case AppStateSkipDeviceUpdateConfirmation:
        confirmDeclinedDevice();
        break;
    case AppStateReceiverUpdateReady:
        SwitchToState(m_receiverMap.isEmpty() ? AppStateReceiverConnectionFailure
                                              : AppStateStartReceiverUpdate);
        break;
    case AppStateEnableMacPermissions:
        SwitchToState(AppStateDetectingDevices);
        break;
    default:
        quitApplication(main_widget_buttons_detail::kOnLeftButtonClicked,
                        "onLeftButtonClicked: quitting application on state '%s'\n");
        break;
    }
}

// The user takes back a refusal: a device in its bootloader goes straight to its update, another
// is offered again.
void MainWidget::confirmDeclinedDevice() {
    if (!m_currentDevice) {
        SwitchToState(AppStateFindUpdateableKeyboard);
        return;
    }
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(m_currentDevice, info)) {
        SwitchToState(AppStateDeviceConnectionFailure);
        return;
    }
    m_deviceSessions[info.unitId].userConfirmed = true;
    SwitchToState(info.isBootloader ? AppStateStartKeyboardUpdate : AppStateKeyboardUpdateReady);
}

void MainWidget::actOnRightButton(AppState state) {
    switch (state) {
    case AppStateWelcome:
    case AppStateEnableMacPermissions:
        quitApplication(main_widget_buttons_detail::kOnRightButtonClicked,
                        "onRightButtonClicked: quitting application on state '%s'\n");
        break;
    case AppStateUnplugReceivers:
        SwitchToState(m_currentDeviceType == kTypeReceiver ? AppStateFindUpdateableReceiver
                                                           : AppStateFindUpdateableKeyboard);
        break;
    case AppStatePlugReceiver:
        SwitchToState(AppStateDetectingDevices);
        break;
    case AppStateKeyboardUpdateReady:
        if (m_skippedDevicesPass) {
            SwitchToState(AppStateSkipDeviceUpdateConfirmation);
        } else {
            declineCurrentDevice();
        }
        break;
    case AppStateSkipDeviceUpdateConfirmation:
    case AppStateDfuControlTimeout:
        TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked,
                 main_widget_buttons_detail::kRightRemovingDevice, handle(m_currentDevice));
        skipCurrentDevice();
        break;
    case AppStateDeviceConnectionFailure:
    case AppStateReceiverConnectionFailure:
        TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked,
                 "Clicked Right Button. Opening support page\n");
        QDesktopServices::openUrl(supportArticleUrl(SupportArticle::SupportPage));
        break;
    case AppStateReceiverUpdateReady:
        TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked,
                 "Clicked Right Button. Skipping Receiver update\n");
        m_userSkippedUpdate = true;
        SwitchToState(GetEndState());
        break;
    case AppStateNoOtherDevicesToUpdate:
    case AppStateNoDeviceFoundToUpdate:
        startNewDetection();
        break;
    default:
        break;
    }
}

// A device the user declines on its first offer: one in its bootloader is asked about again, one
// that cannot be read has gone.
void MainWidget::declineCurrentDevice() {
    TRACE_AS(main_widget_buttons_detail::kOnRightButtonClicked,
             main_widget_buttons_detail::kRightRemovingDevice, handle(m_currentDevice));
    if (m_currentDevice) {
        DFU_DEVICEINFO info;
        if (!readDeviceInfo(m_currentDevice, info)) {
            SwitchToState(AppStateDeviceConnectionFailure);
            return;
        }
        if (info.isBootloader) {
            SwitchToState(AppStateSkipDeviceUpdateConfirmation);
            return;
        }
    }
    skipCurrentDevice();
}

void MainWidget::skipCurrentDevice() {
    m_userSkippedUpdate = true;
    ResetCurrentDevice(true);
    SwitchToState(AppStateFindUpdateableKeyboard);
}

// The state is left as it is: the window's teardown follows the end of the event loop.
void MainWidget::quitApplication(const char* function, const char* line) {
    const auto state = static_cast<AppState>(m_state.load());
    TRACE_AS(function, line, StateToStr(state));
    m_analytics->dispatch_window_event(analytics::window_action::close, geometry(),
                                       getPageNameFromState(state));
    QCoreApplication::quit();
}

// The update core's event loop stops, the device library keeps running. What this run has updated,
// the retry counts and the current device stay: a device updated before is not offered again.
void MainWidget::startNewDetection() {
    dfuDeinitialize(false);
    m_deviceMap.clear();
    m_receiverMap.clear();
    m_enumerationComplete = false;
    m_enumerationDataSent = false;
    m_skippedDevicesPass = false;
    m_updateSucceeded = false;
    m_userSkippedUpdate = false;
    m_deviceUpToDate = false;
    m_devicesFound = false;
    m_skippedDeviceMap.clear();
    m_removedDeviceMap.clear();
    m_doNotUpdateDeviceMap.clear();
    m_bootloaderLinks.clear();
    for (DeviceSessionInfo& session : m_deviceSessions) {
        session.userConfirmed = false;
    }
    SwitchToState(AppStateDetectingDevices);
}

// Links are told apart by their whole text, case included.
void MainWidget::onLinkActivated(const QString& link) {
    if (link == QLatin1String(main_widget_buttons_detail::kBluetoothPrivacyLink)) {
        main_widget_buttons_detail::openPrivacyPane(main_widget_buttons_detail::kBluetoothPrivacyPane);
    } else if (link == QLatin1String(main_widget_buttons_detail::kInputPrivacyLink)) {
        QDesktopServices::openUrl(deviceAccessHelpPage());
    } else if (link == QLatin1String(main_widget_buttons_detail::kSupportedDevicesLink)) {
        QDesktopServices::openUrl(supportArticleUrl(SupportArticle::SupportedDevices));
    }
}
