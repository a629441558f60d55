/*
 * Gives the wizard's tests a window whose protected handlers, timers, widgets and device
 * bookkeeping they can reach, and a gtest fixture that builds such a window on scripted services.
 * WizardTest points the executable folder at an empty temporary folder and installs counting power
 * assertions when it is constructed, and undoes both in its destructor. makeWindow passes the
 * scripted update API, a recording analytics factory and the catalogue's supported devices into
 * MainWidgetServices. The recorder belongs to the window, so `analytics` stays null until the
 * window calls the factory, and pages() must not run before that.
 */
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DfuPushButton.h"
#include "app/DraggableTitle.h"
#include "app/ExecutableFolder.h"
#include "app/ImageSet.h"
#include "app/MainWidget.h"
#include "app/ScalableImage.h"
#include "app/SleepGuard.h"
#include "app/SpinnerImage.h"
#include "support/CountingPowerAssertions.h"
#include "support/RecordingAnalytics.h"
#include "support/ScriptedDfuApi.h"
#include "support/TemporaryHidrawLayer.h"
#include "support/WizardCatalogue.h"
#include "tests/app/QtTestEnvironment.h"

// The window's insides, for the wizard's tests.
class MainWidgetProbe : public MainWidget {
public:
    using MainWidget::MainWidget;

    // Each queued event becomes one text line: type 3 with param 0 is stored as "event 3 0", and
    // an error with type 5, param 1 and code 7 as "error 5 1 7".
    std::vector<std::string> handled; // GUI thread only
    // The window's own handler also takes the queued events, after they are recorded.
    bool handleQueuedEvents = false;

    // The event is recorded before it is forwarded. A test therefore sees it even when
    // handleQueuedEvents is false, which is the default and keeps the window's own state
    // untouched.
    void onDfuEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param) override {
        handled.push_back("event " + std::to_string(type) + " " + std::to_string(param));
        if (handleQueuedEvents) {
            MainWidget::onDfuEvent(device, type, param);
        }
    }
    // Errors are only recorded and never forwarded. handleError below is the way to run the
    // window's own error handler.
    void onDfuErrorEvent(DFU_DEVICE, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info) override {
        handled.push_back("error " + std::to_string(type) + " " + std::to_string(param) + " " +
                          std::to_string(info.errorCode));
    }

    // m_state is atomic and holds the enum's underlying value, so the value is loaded and cast
    // back to AppState.
    AppState state() const { return static_cast<AppState>(m_state.load()); }
    QTimer& detectionTimer() { return m_deviceDetectionTimer; }
    QTimer& bleTimer() { return m_bleBootloaderTimer; }
    // Calls the timer slots directly, so a test does not wait for the timers' intervals.
    void timeOutDetection() { onDeviceDetectionTimer(); }
    void timeOutBle() { onWaitBleBootloaderTimer(); }
    void setEnumerationComplete() { m_enumerationComplete = true; }
    void addDevice(const DFU_DEVICE& device, unsigned deviceType = 0) {
        DeviceInfo info{};
        info.deviceType = deviceType;
        m_deviceMap.insert(device, info);
    }
    void addReceiver(const DFU_DEVICE& receiver) { m_receiverMap.insert(receiver, ReceiverInfo{}); }
    bool devicesFound() const { return m_devicesFound; }
    // Returns 1 only for a white pen and 0 for every other colour.
    int spinnerColour() const { return m_spinner->pen().color() == QColor("#FFFFFF") ? 1 : 0; }
    int imageColour() const { return m_imageSet->color(); }
    void setState(AppState state) { m_state = state; }
    bool holdsSleepGuard() const { return m_sleepGuard != nullptr; }
    // Replaces any guard already held. The fixture's CountingPowerAssertions sees the new one.
    void holdSleepGuard() { m_sleepGuard = std::make_unique<SleepGuard>(); }
    QString progressText() const { return m_progressLabel->text(); }
    // The window's own handlers, which the recording overrides above stand in for on the signals.
    void handleEvent(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param) {
        MainWidget::onDfuEvent(device, type, param);
    }
    void handleError(const DFU_DEVICE& device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info) {
        MainWidget::onDfuErrorEvent(device, type, param, info);
    }

    // The page builder on its own, as the state switch calls it.
    void showPage(AppState state) {
        // m_state is stored before the page is built, so the stored state matches the page shown.
        m_state = state;
        updateUIForState(state);
    }
    void setCurrentDevice(const DFU_DEVICE& device) { m_currentDevice = device; }
    void setCurrentDeviceType(unsigned type) { m_currentDeviceType = type; }
    unsigned currentDeviceType() const { return m_currentDeviceType; }
    void setSkippedDevicesPass(bool pass) { m_skippedDevicesPass = pass; }

    DraggableTitle* titleBar() { return m_titleBar; }
    QWidget* contentWidget() { return m_contentWidget; }
    QLabel* headerLabel() { return m_headerLabel; }
    QLabel* bodyLabel() { return m_bodyLabel; }
    QLabel* progressLabel() { return m_progressLabel; }
    QLabel* versionLabel() { return m_versionLabel; }
    DfuPushButton* leftButton() { return m_leftButton; }
    DfuPushButton* rightButton() { return m_rightButton; }
    QPushButton* extraButton() { return m_extraButton; }
    SpinnerImage* spinner() { return m_spinner; }
    ScalableCircleImage* badge() { return m_circleImage; }

    // Device selection, receivers, the target filter and the update start.
    using MainWidget::canProcessDevice;
    using MainWidget::ConsiderIncomingDevice;
    using MainWidget::doesDeviceRequireFwUpdate;
    using MainWidget::dispatchDfuAnalyticErrorEvent;
    using MainWidget::dispatchDfuAnalyticEvent;
    using MainWidget::DumpReceiverInfo;
    using MainWidget::findInactiveDevice;
    using MainWidget::findUpdateableDevice;
    using MainWidget::findUpdateableReceiver;
    using MainWidget::getDeviceInfoForAnalytics;
    using MainWidget::GetEndState;
    using MainWidget::isBootloaderDeviceSkipped;
    using MainWidget::isDeviceDfuRetry;
    using MainWidget::isReceiverUpdateable;
    using MainWidget::isSimilarSkippedDevice;
    using MainWidget::isSimilarUpdatedDevice;
    using MainWidget::addToDfuRetryTracker;
    using MainWidget::ResetCurrentDevice;
    using MainWidget::retryKey;
    using MainWidget::SendEnumerationDataToAnalytics;
    using MainWidget::setDeviceFilter;
    using MainWidget::startDeviceDFU;
    using MainWidget::startReceiverDFU;

    using MainWidget::m_analyticsDeviceInfo;
    using MainWidget::m_bootloaderDevicesFirst;
    using MainWidget::m_bootloaderLinks;
    using MainWidget::m_currentDevice;
    using MainWidget::m_deviceMap;
    using MainWidget::m_devicesFound;
    using MainWidget::m_deviceSessions;
    using MainWidget::m_enumerationComplete;
    using MainWidget::m_deviceUpToDate;
    using MainWidget::m_doNotUpdateDeviceMap;
    using MainWidget::m_enumerationDataSent;
    using MainWidget::m_previousDevice;
    using MainWidget::m_receiverInfoIndex;
    using MainWidget::m_receiverMap;
    using MainWidget::m_removedDeviceMap;
    using MainWidget::m_dfuRetryTracker;
    using MainWidget::m_receiverUpdateAttempts;
    using MainWidget::m_skippedDeviceMap;
    using MainWidget::m_skippedDevicesPass;
    using MainWidget::m_updatedDevices;
    using MainWidget::m_updateSucceeded;
    using MainWidget::m_userSkippedUpdate;
};

namespace testsupport {

// One window on the scripted update API, with recorded analytics and the wizard's test catalogue.
class WizardTest : public ::testing::Test {
protected:
    // The window reads its settings beside the executable: an empty folder of the test's. Its sleep
    // guards only count.
    WizardTest() {
        // The folder is created before it is registered, so the window finds it present and empty,
        // with no settings file.
        std::filesystem::create_directories(executableFolder);
        ExecutableFolder::set(executableFolder);
        // The fixture keeps its own shared_ptr to `power`, so the counts stay readable after the
        // window is gone. The destructor clears the hook before the members are destroyed.
        platform::power::set_power_assertions(power);
    }
    ~WizardTest() override {
        platform::power::set_power_assertions(nullptr);
        ExecutableFolder::set({});
    }

    // An empty command line is used unless the test passes one.
    std::unique_ptr<MainWidgetProbe> makeWindow(ParsedCommandLineData commandLine = {}) {
        MainWidgetServices services;
        services.dfu = dfu;
        // Records how the window asked for analytics. For example, version "1.2.3", consent true,
        // host "NONE" and immediate false give "1.2.3 consent 'NONE' batched".
        services.makeAnalytics = [this](const std::string& version, bool consent, const QString& host,
                                        bool immediate) {
            madeWith = version + " " + (consent ? "consent" : "no-consent") + " '" + host.toStdString() +
                       "' " + (immediate ? "immediate" : "batched");
            auto recorder = std::make_unique<RecordingAnalytics>();
            // Only a raw pointer is kept, because the returned unique_ptr hands ownership to the
            // window. The pointer dangles once that window is destroyed.
            analytics = recorder.get();
            return recorder;
        };
        services.supportedDevices = catalogue.supportedDevices();
        // The call goes through `this`, so a test may replace startThreadBegins after makeWindow,
        // as long as it does so before the window starts its thread.
        services.startThreadBegins = [this] { startThreadBegins(); };
        return std::make_unique<MainWidgetProbe>(std::move(commandLine), std::move(services));
    }

    // Lists the page names in the order the recorder saw them. It requires `analytics` to be set.
    std::vector<std::string> pages() const {
        std::vector<std::string> result;
        for (const auto& line : analytics->lines()) {
            // An rfind at position 0 tests only for the prefix. 11 is the length of "page_enter ",
            // so "page_enter Welcome" yields "Welcome".
            if (line.rfind("page_enter ", 0) == 0) {
                result.push_back(line.substr(11));
            }
        }
        return result;
    }

    // The environment is declared first, so its tmp() folder exists before executableFolder and
    // catalogue are initialised from it.
    QtTestEnvironment environment;
    // The device-access question reads these nodes, not the host's.
    TemporaryHidrawLayer hidraw;
    const std::filesystem::path executableFolder = environment.tmp() / "bin";
    const WizardCatalogue catalogue{environment.tmp() / "firmware"};
    std::shared_ptr<ScriptedDfuApi> dfu = std::make_shared<ScriptedDfuApi>();
    std::shared_ptr<CountingPowerAssertions> power = std::make_shared<CountingPowerAssertions>();
    RecordingAnalytics* analytics = nullptr; // owned by the window
    std::string madeWith;
    // The default does nothing, so a test that does not set this hook is unaffected.
    std::function<void()> startThreadBegins = [] {};
};

} // namespace testsupport
