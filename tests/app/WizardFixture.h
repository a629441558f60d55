#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DfuPushButton.h"
#include "app/DraggableTitle.h"
#include "app/ExecutableFolder.h"
#include "app/ImageSet.h"
#include "app/MainWidget.h"
#include "app/ScalableImage.h"
#include "app/SpinnerImage.h"
#include "support/RecordingAnalytics.h"
#include "support/ScriptedDfuApi.h"
#include "tests/app/QtTestEnvironment.h"

// The window's insides, for the wizard's tests.
class MainWidgetProbe : public MainWidget {
public:
    using MainWidget::MainWidget;

    std::vector<std::string> handled; // GUI thread only

    void onDfuEvent(DFU_DEVICE, DFU_EVENTTYPE type, int param) override {
        handled.push_back("event " + std::to_string(type) + " " + std::to_string(param));
    }
    void onDfuErrorEvent(DFU_DEVICE, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info) override {
        handled.push_back("error " + std::to_string(type) + " " + std::to_string(param) + " " +
                          std::to_string(info.errorCode));
    }

    AppState state() const { return static_cast<AppState>(m_state.load()); }
    QTimer& detectionTimer() { return m_deviceDetectionTimer; }
    QTimer& bleTimer() { return m_bleBootloaderTimer; }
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
    int spinnerColour() const { return m_spinner->pen().color() == QColor("#FFFFFF") ? 1 : 0; }
    int imageColour() const { return m_imageSet->color(); }
    void setState(AppState state) { m_state = state; }

    // The page builder on its own, as the state switch calls it.
    void showPage(AppState state) {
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
};

namespace testsupport {

// A window on the scripted update API, its analytics recorded, its settings file in an empty
// folder of the test's.
class WizardTest : public ::testing::Test {
protected:
    WizardTest() {
        std::filesystem::create_directories(executableFolder);
        ExecutableFolder::set(executableFolder);
    }
    ~WizardTest() override { ExecutableFolder::set({}); }

    std::unique_ptr<MainWidgetProbe> makeWindow(ParsedCommandLineData commandLine = {}) {
        MainWidgetServices services;
        services.dfu = dfu;
        services.makeAnalytics = [this](const std::string& version, bool consent, const QString& host,
                                        bool immediate) {
            madeWith = version + " " + (consent ? "consent" : "no-consent") + " '" + host.toStdString() +
                       "' " + (immediate ? "immediate" : "batched");
            auto recorder = std::make_unique<RecordingAnalytics>();
            analytics = recorder.get();
            return recorder;
        };
        services.supportedDevices =
            std::make_shared<const SupportedDevices>(std::vector<DeviceInfo>{}, std::vector<ReceiverInfo>{});
        services.startThreadBegins = [this] { startThreadBegins(); };
        return std::make_unique<MainWidgetProbe>(std::move(commandLine), std::move(services));
    }

    std::vector<std::string> pages() const {
        std::vector<std::string> result;
        for (const auto& line : analytics->lines()) {
            if (line.rfind("page_enter ", 0) == 0) {
                result.push_back(line.substr(11));
            }
        }
        return result;
    }

    QtTestEnvironment environment;
    const std::filesystem::path executableFolder = environment.tmp() / "bin";
    std::shared_ptr<ScriptedDfuApi> dfu = std::make_shared<ScriptedDfuApi>();
    RecordingAnalytics* analytics = nullptr; // owned by the window
    std::string madeWith;
    std::function<void()> startThreadBegins = [] {};
};

} // namespace testsupport
