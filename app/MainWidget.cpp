/*
 * Drives the updater's wizard window. SwitchToState records each transition as a trace, a
 * crash-report breadcrumb and an analytics page event, redraws the page, and then runs the new
 * state's entry action, which may switch state again. The update core is started on a separate
 * thread; its callbacks arrive on the core's side and are re-emitted as signals on queued
 * connections, so every handler runs on the GUI thread. Two timers bound the device detection and
 * the wait for a BLE bootloader. The atomics m_dfuInitialized and m_closing are shared between the
 * start thread and the GUI thread.
 */
#include "app/MainWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <system_error>

#include "app/DfuPushButton.h"
#include "app/DraggableTitle.h"
#include "app/ImageSet.h"
#include "app/MainWidgetRecords.h"
#include "app/PlatformHelpers.h"
#include "app/ScalableImage.h"
#include "app/Settings.h"
#include "app/SleepGuard.h"
#include "app/SpinnerImage.h"
#include "app/analytics/analytic_event_dispatcher.h"
#include "app/logging/xLog.h"
#include "kestr/sentry/src/sentry.h"

using namespace main_widget_records;

namespace main_widget_detail {

// The detection window, 20 seconds, restarted on each entry to AppStateDetectingDevices.
constexpr int kDetectionTimeoutMs = 20000;
// Gaps, in pixels, between the version label and the window's right and bottom edges.
constexpr int kVersionRightMargin = 12;
constexpr int kVersionBottomMargin = 6;

// The crash-report kit's level "info".
constexpr kestr::crash_reporting::level_t kBreadcrumbInfo = 0;
constexpr const char* kBreadcrumbCategory = "Quillmere";

// A widget made without a parent, handed to its owner at once.
template <typename Widget>
Widget* childOf(QWidget* parent, Widget* widget) {
    // After reparenting, Qt's parent deletes the widget, so the caller keeps only a non-owning
    // pointer.
    widget->setParent(parent);
    return widget;
}

bool isNamedState(AppState state) {
    // The unsigned cast sends a negative state to a huge value, so it fails the bound just as a
    // too-large one does.
    return static_cast<unsigned>(state) < kAppStateNames.size();
}

} // namespace main_widget_detail

std::string GetAppVersion() {
    constexpr unsigned kMajor = 3;
    constexpr unsigned kMinor = 2;
    constexpr unsigned kBuild = 276959;
    return std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kBuild);
}

MainWidgetServices MainWidgetServices::standard() {
    MainWidgetServices services;
    services.dfu = make_update_core_api();
    services.makeAnalytics = [](const std::string& appVersion, bool consent, const QString& host,
                                bool immediate) {
        return std::make_unique<analytic_event_dispatcher>(appVersion, consent, host, immediate);
    };
    services.supportedDevices = std::make_shared<const SupportedDevices>();
    return services;
}

MainWidget::MainWidget(ParsedCommandLineData commandLine)
    : MainWidget(std::move(commandLine), MainWidgetServices::standard()) {}

// Members are initialized in their declaration order in the header, where m_contentWidget comes
// before the labels and buttons that take it as their parent.
MainWidget::MainWidget(ParsedCommandLineData commandLine, MainWidgetServices services)
    : QFrame(nullptr), m_dfu(std::move(services.dfu)), m_makeAnalytics(std::move(services.makeAnalytics)),
      m_startThreadBegins(std::move(services.startThreadBegins)), m_contentWidget(new QWidget(this)),
      m_titleBar(new DraggableTitle(false, this)), m_headerLabel(new QLabel(m_contentWidget)),
      m_bodyLabel(new QLabel(m_contentWidget)), m_leftButton(new DfuPushButton(m_contentWidget)),
      m_rightButton(new DfuPushButton(m_contentWidget)), m_extraButton(new QPushButton(m_contentWidget)),
      m_spinner(main_widget_detail::childOf(m_contentWidget, new SpinnerImage(kSpinnerSize))),
      m_circleImage(main_widget_detail::childOf(m_contentWidget, new ScalableCircleImage(kCircleImageSize))),
      m_progressLabel(new QLabel(m_contentWidget)), m_supportedDevices(std::move(services.supportedDevices)),
      m_commandLine(std::move(commandLine)) {
    // A host given on the command line wins; otherwise the saved setting is used.
    if (m_commandLine.host.isEmpty()) {
        m_commandLine.host = Settings().getHost();
    }
    InitUI();
    setToolbarButtons(this);
    // placeVersionLabel dereferences m_versionLabel, which starts null, so it must run after
    // InitUI.
    placeVersionLabel();
    connectSignals();
    setDeviceFilter(m_commandLine.target);
    applyHostLook();
    startAnalytics();
}

MainWidget::~MainWidget() {
    // Set before the join so that a start thread that has not yet reached its check skips
    // initialization.
    m_closing = true;
    if (m_startThread.joinable()) {
        // A start still running gives up at once; a thread not yet started skips it.
        m_dfu->Deinitialize(true);
        m_startThread.join();
    }
    // Runs whether or not a start thread was ever made.
    dfuDeinitialize(true);
}

void MainWidget::placeVersionLabel() {
    // Anchors the label to the bottom-right corner: with a width of 600 and a label width of 80, x
    // = 600 - 80 - 12 = 508.
    m_versionLabel->move(width() - m_versionLabel->width() - main_widget_detail::kVersionRightMargin,
                         height() - m_versionLabel->height() - main_widget_detail::kVersionBottomMargin);
}

void MainWidget::connectSignals() {
    // Queued connections copy their arguments through the meta-type system, so these types must be
    // registered before the core can emit.
    qRegisterMetaType<DFU_DEVICE>("DFU_DEVICE");
    qRegisterMetaType<DFU_EVENTTYPE>("DFU_EVENTTYPE");
    qRegisterMetaType<DFU_ERROR_INFO>("DFU_ERROR_INFO");
    connect(m_leftButton, &QPushButton::clicked, this, &MainWidget::onLeftButtonClicked);
    connect(m_rightButton, &QPushButton::clicked, this, &MainWidget::onRightButtonClicked);
    connect(m_bodyLabel, &QLabel::linkActivated, this, &MainWidget::onLinkActivated);
    // Emitted from the core's thread; queuing makes the slot run later on the GUI thread's event
    // loop.
    connect(this, &MainWidget::DfuEvent, this, &MainWidget::onDfuEvent, Qt::QueuedConnection);
    connect(this, &MainWidget::DfuErrorEvent, this, &MainWidget::onDfuErrorEvent, Qt::QueuedConnection);
    connect(&m_deviceDetectionTimer, &QTimer::timeout, this, &MainWidget::onDeviceDetectionTimer);
    connect(&m_bleBootloaderTimer, &QTimer::timeout, this, &MainWidget::onWaitBleBootloaderTimer);
}

void MainWidget::applyHostLook() {
    const QString host = QString::fromLatin1(m_uiSetting.getHostName().c_str());
    // The default image set, which only the dark host replaces with the white one.
    m_imageSet = std::make_unique<ImageSet>();
    if (host == kHostOstraDark) {
        m_imageSet = std::make_unique<ImageSet>(ImageColorWhite);
        m_spinner->setSpinnerColor(ImageColorWhite);
    }
}

void MainWidget::startAnalytics() {
    const QString host = QString::fromLatin1(m_uiSetting.getHostName().c_str());
    // Hosts other than these three leave consent false.
    bool consent = false;
    if (host == kHostPanora) {
        consent = getUserDataConsent();
    } else if (host == kHostOstraLight || host == kHostOstraDark) {
        consent = getOstraUserDataConsent();
    }
    m_analytics = m_makeAnalytics(GetAppVersion(), consent, host, false);
    m_analytics->dispatch_app_run_event();
    // The crash reporter is told only when an instance exists.
    if (auto* sentry = kestr::crash_reporting::sentry::instance()) {
        sentry->on_opt_in_changed(consent);
    }
}

const char* MainWidget::StateToStr(AppState state) {
    return main_widget_detail::isNamedState(state) ? kAppStateNames[static_cast<unsigned>(state)].display
                                                   : "UNRECOGNIZED";
}

std::string MainWidget::getPageNameFromState(AppState state) {
    return main_widget_detail::isNamedState(state) ? kAppStateNames[static_cast<unsigned>(state)].page : "NA";
}

void MainWidget::SwitchToState(AppState state) {
    DFU_TRACE(kTag, kInfo, "Switching to '%s' state.\n", StateToStr(state));
    // Read before m_state is overwritten; the breadcrumb and the cursor restore both need the old
    // value.
    const auto previous = static_cast<AppState>(m_state.load());
    kestr::crash_reporting::sentry::breadcrumb(
        main_widget_detail::kBreadcrumbInfo, main_widget_detail::kBreadcrumbCategory,
        "State Transition: %s -> %s", StateToStr(previous), StateToStr(state));
    m_analytics->dispatch_page_enter_event(getPageNameFromState(state),
                                           getDeviceInfoForAnalytics(m_currentDevice));
    // Also runs when detection restarts itself, because the previous state is then detection as
    // well.
    if (previous == AppStateDetectingDevices) {
        QApplication::restoreOverrideCursor();
    }
    // Stored before the page update and the entry action, so a nested SwitchToState sees this
    // state as its previous one.
    m_state = state;
    updateUIForState(state);

    // Entry actions may call SwitchToState again, so one call can pass through several states.
    switch (state) {
    case AppStateWelcome:
        DFU_TRACE(kTag, kInfo, "Welcome!\n");
        m_dfu->InitializeDevio();
        break;
    case AppStateDetectingDevices:
        DFU_TRACE(kTag, kInfo, "Looking for nearby devices...\n");
        if (!m_dfuInitialized) {
            startDfuThread();
        }
        // Stopping first makes a repeated entry start a fresh 20-second window instead of keeping
        // the old deadline.
        m_deviceDetectionTimer.stop();
        m_deviceDetectionTimer.start(main_widget_detail::kDetectionTimeoutMs);
        break;
    case AppStateFindUpdateableKeyboard:
        enterFindUpdateableKeyboard();
        break;
    case AppStateStartKeyboardUpdate:
        startDeviceDFU(false);
        break;
    case AppStateFindUpdateableReceiver:
        enterFindUpdateableReceiver();
        break;
    case AppStateStartReceiverUpdate:
        startReceiverDFU(false);
        break;
    case AppStateWaitingForBleBootload:
        m_bleBootloaderTimer.start(kBleBootloaderWaitMs);
        break;
    default:
        break;
    }
}

void MainWidget::enterFindUpdateableKeyboard() {
    m_currentDeviceType = kTypeKeyboard;
    DumpDevices();
    SendEnumerationDataToAnalytics();
    // Two or more receivers block every update path; the user must unplug them first.
    if (m_receiverMap.size() >= 2) {
        DFU_TRACE(kTag, kInfo, "Detected more than one receiver.\n");
        SwitchToState(AppStateUnplugReceivers);
    } else if (!m_deviceMap.isEmpty()) {
        if (IsAtLeastOneDeviceActive()) {
            m_currentDevice = findUpdateableDevice(false);
            if (m_currentDevice) {
                SwitchToState(AppStateKeyboardUpdateReady);
                return;
            }
            DFU_TRACE(kTag, kInfo,
                      "Current connected devices are upto date. Removing them from device map.\n");
            // With the up-to-date active devices gone, the re-entry below looks only at the
            // remaining devices, or finds the map empty.
            RemoveActiveDevices();
            DFU_TRACE(kTag, kInfo, "Now searching for any disconnected device that needs to be woken up.\n");
            SwitchToState(AppStateFindUpdateableKeyboard);
            return;
        }
        m_currentDevice = findInactiveDevice();
        DFU_TRACE(kTag, kInfo, "All devices are inactive. Prompt user to wake up device: %p.\n",
                  static_cast<void*>(m_currentDevice.get()));
        if (m_currentDevice) {
            // On the skipped-devices pass, an inactive device goes straight to the ready page;
            // otherwise the user first sees the connection-failure page.
            SwitchToState(m_skippedDevicesPass ? AppStateKeyboardUpdateReady
                                               : AppStateDeviceConnectionFailure);
        } else {
            DFU_TRACE(kTag, kInfo, "Could not find a qualifying inactive device. Searching for receivers.\n");
            SwitchToState(AppStateFindUpdateableReceiver);
        }
    } else if (!m_skippedDeviceMap.isEmpty()) {
        m_skippedDevicesPass = true;
        DFU_TRACE(kTag, kInfo, "Go through skipped devices.\n");
        // m_deviceMap is empty here, so the swap also empties the skipped map, and this branch
        // cannot repeat.
        m_deviceMap.swap(m_skippedDeviceMap);
        DumpDevices();
        SwitchToState(AppStateFindUpdateableKeyboard);
    } else {
        DFU_TRACE(kTag, kInfo, "No supported devices detected.\n");
        SwitchToState(AppStateFindUpdateableReceiver);
    }
}

void MainWidget::enterFindUpdateableReceiver() {
    m_currentDeviceType = kTypeReceiver;
    DumpDevices();
    if (m_receiverMap.size() >= 2) {
        DFU_TRACE(kTag, kInfo, "Detected more than one receiver.\n");
        SwitchToState(AppStateUnplugReceivers);
    } else if (m_receiverMap.size() == 1) {
        if (DFU_DEVICE receiver = findUpdateableReceiver()) {
            m_currentDevice = receiver;
            SwitchToState(AppStateReceiverUpdateReady);
        } else {
            SwitchToState(GetEndState());
        }
    } else {
        const AppState end = GetEndState();
        DFU_TRACE(kTag, kInfo, "No receiver found.\n");
        // With no receiver and nothing else to report, the user is asked to plug one in rather
        // than being shown the end page.
        if (end == AppStateNoDevice) {
            DFU_TRACE(kTag, kInfo, "Prompt user to plug a receiver.\n");
            SwitchToState(AppStatePlugReceiver);
        } else {
            SwitchToState(end);
        }
    }
}

void MainWidget::onDeviceDetectionTimer() {
    DFU_TRACE(kTag, kDebug, "Device detection timer TIMEOUT.\n");
    m_deviceDetectionTimer.stop();
    // If enumeration is still running and the core did start, the stopped timer leaves the state
    // unchanged here.
    if (m_state == AppStateDetectingDevices && m_enumerationComplete) {
        haveEnumeratedDevices();
        SwitchToState(AppStateFindUpdateableKeyboard);
    } else if (m_state == AppStateDetectingDevices && !m_dfuInitialized) {
        // The update core did not start, so nothing would end this detection: detect again.
        SwitchToState(AppStateDetectingDevices);
    }
}

void MainWidget::onWaitBleBootloaderTimer() {
    m_bleBootloaderTimer.stop();
    DFU_TRACE(kTag, kInfo, "Error: failed to reconnect to BLE bootloader");
    SwitchToState(AppStateDeviceConnectionFailure);
    // The update is given up: nothing keeps the computer awake for it any more.
    m_sleepGuard.reset();
}

void MainWidget::haveEnumeratedDevices() {
    // Decides later pages from whether any device survived into the device map.
    m_devicesFound = !m_deviceMap.isEmpty();
}

void MainWidget::startDfuThread() {
    if (m_startThread.joinable()) {
        // Assigning to a still-joinable std::thread calls std::terminate, so any earlier start
        // thread is joined first.
        m_startThread.join();
    }
    // Set before the thread runs, so that a detection expiring first does not take the start as failed.
    m_dfuInitialized = true;
    try {
        m_startThread = std::thread([this] {
            // Hook run on the new thread before it touches the window.
            if (m_startThreadBegins) {
                m_startThreadBegins();
            }
            // The destructor may already be running; a thread that starts after it must not
            // initialize the core.
            if (!m_closing) {
                dfuInitialize();
            }
        });
    } catch (const std::system_error& error) {
        DFU_TRACE(kTag, kError, "Cannot start the update core's thread (%s); starting it here.\n",
                  error.what());
        dfuInitialize();
    }
}

void MainWidget::dfuInitialize() {
    // Also set here for the synchronous path, which never passes through startDfuThread's
    // assignment.
    m_dfuInitialized = true;
    const DFU_STATUS status =
        m_dfu->Initialize(&MainWidget::DfuEventCallback, &MainWidget::DfuErrorEventCallback, this);
    if (status != DFU_STATUS_OK) {
        // No event loop runs, so no enumeration ever completes: the next detection starts it again.
        m_dfuInitialized = false;
        DFU_TRACE(kTag, kError, "The update core did not start (%d); trying again on the next detection.\n",
                  static_cast<int>(status));
    }
}

void MainWidget::dfuDeinitialize(bool shutdownDevio) {
    m_dfu->Deinitialize(shutdownDevio);
    m_dfuInitialized = false;
}

void MainWidget::DfuEventCallback(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param) {
    // Runs on the core's thread; the queued connection copies the arguments, so the slot runs
    // later on the GUI thread.
    emit static_cast<MainWidget*>(user)->DfuEvent(std::move(device), type, param);
}

void MainWidget::DfuErrorEventCallback(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param,
                                       DFU_ERROR_INFO info) {
    emit static_cast<MainWidget*>(user)->DfuErrorEvent(std::move(device), type, param, info);
}

bool MainWidget::verifyFwResources() {
    return m_supportedDevices->verifyResources(GetAppVersion(), m_commandLine.hashFile.toStdString());
}

void MainWidget::closeEvent(QCloseEvent* event) {
    // Closing is refused only while an update is being written; every other state closes.
    if (m_state == AppStateUpdatingKeyboard || m_state == AppStateUpdatingReceiver) {
        event->ignore();
    } else {
        event->accept();
    }
}

void MainWidget::showEvent(QShowEvent*) {
    refitToFrame();
    // Reports the window's opening with its geometry and the page it opened on.
    m_analytics->dispatch_window_event(analytics::window_action::open, geometry(),
                                       getPageNameFromState(static_cast<AppState>(m_state.load())));
}

void MainWidget::keyPressEvent(QKeyEvent* event) {
    // Only Return and Enter are handled; they click the focused push button.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    // The match is on the exact class name, so a subclass that declares its own Q_OBJECT is not
    // clicked here.
    if (focused != nullptr && qstrcmp(focused->metaObject()->className(), "QPushButton") == 0) {
        static_cast<QPushButton*>(focused)->click();
    }
}

void MainWidget::moveEvent(QMoveEvent*) {
    // A window manager frames the window after it is shown, moving it as it does.
    refitToFrame();
}
