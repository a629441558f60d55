#pragma once

#include <QFrame>
#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QSize>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/CommandLineParser.h"
#include "app/CustomUISetting.h"
#include "app/IDfuApi.h"
#include "app/ImageSet.h"
#include "app/analytics/IAnalyticEventDispatcher.h"
#include "app/update/SupportedDevices.h"

class QLabel;
class QPushButton;
class DfuPushButton;
class DraggableTitle;
class ScalableCircleImage;
class SleepGuard;
class SpinnerImage;

Q_DECLARE_METATYPE(DFU_DEVICE)
Q_DECLARE_METATYPE(DFU_ERROR_INFO)

// The version the updater reports: "3.2.276959".
std::string GetAppVersion();

// Per unit id: what happened to the device in this run.
struct DeviceSessionInfo {
    bool updateStarted = false;
    bool userConfirmed = false;
};

// One successful update of this run.
struct UpdatedDeviceInfo {
    unsigned pid = 0;
    unsigned unitId = 0;
    std::string fwVersion;
};

// What the window uses of the world; the defaults are the process's own.
struct MainWidgetServices {
    using AnalyticsFactory = std::function<std::unique_ptr<IAnalyticEventDispatcher>(
        const std::string& appVersion, bool consent, const QString& host, bool immediate)>;

    std::shared_ptr<IDfuApi> dfu;
    AnalyticsFactory makeAnalytics;
    std::shared_ptr<const SupportedDevices> supportedDevices;
    // Run by the start thread before it looks at the window; empty in the program.
    std::function<void()> startThreadBegins;

    static MainWidgetServices standard();
};

// The updater's only window: the wizard's state machine and its link to the update core.
class MainWidget : public QFrame {
    Q_OBJECT

public:
    explicit MainWidget(ParsedCommandLineData commandLine);
    MainWidget(ParsedCommandLineData commandLine, MainWidgetServices services);
    ~MainWidget() override;

    static const char* StateToStr(AppState state);
    static std::string getPageNameFromState(AppState state);
    void SwitchToState(AppState state);

    static void DfuEventCallback(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param);
    static void DfuErrorEventCallback(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param,
                                      DFU_ERROR_INFO info);
    void dfuInitialize();
    void dfuDeinitialize(bool shutdownDevio);

    bool verifyFwResources();
    void haveEnumeratedDevices();

    // Keeps a widget disabled under the wait cursor for a scope; pending events are handled before
    // the scope's work begins. Guards nest.
    class Busy {
    public:
        explicit Busy(QWidget* widget);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        QWidget* m_widget; // not owned
    };

signals:
    void DfuEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param);
    // Error events travel to the GUI thread too: the raising thread holds the update core's client
    // lock, which a window being destroyed may be waiting for.
    void DfuErrorEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info);

protected slots:
    virtual void onLeftButtonClicked();
    virtual void onRightButtonClicked();
    virtual void onLinkActivated(const QString& link);
    virtual void onDfuEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param);
    virtual void onDfuErrorEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info);
    void onDeviceDetectionTimer();
    void onWaitBleBootloaderTimer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class MainWidgetProbe;
    struct PageTarget;

    // The display sizes of the spinner's picture and of the badge.
    static constexpr QSize kSpinnerSize{124, 124};
    static constexpr QSize kCircleImageSize{58, 58};

    void connectSignals();
    void applyHostLook();
    void startAnalytics();
    void startDfuThread();
    void enterFindUpdateableKeyboard();
    void enterFindUpdateableReceiver();

    // The arrangement and the page builder's steps.
    void buildContentLayout();
    void resetPage(AppState state);
    PageTarget readPageTarget();
    void buildPage(AppState state, const PageTarget& target);
    void buildWelcomePage();
    void buildEndPage(const char* header, const char* body, const char* right);
    void buildUpdateReadyPage(const PageTarget& target);
    void buildConnectionFailurePage(const PageTarget& target);
    void buildPlugReceiverBody();
    void buildMacPermissionsPage();
    void finishPage(AppState state);
    void showMainImage(ImageCollection image);
    void showBadge(ImageCollection image);
    void showButtons(const char* left, const char* right);
    void showProgressStart();
    QString wrappedInTextStyle(const QString& text);

    // The look, pages and language.
    void InitUI();
    void setDefaultColorTheme();
    void setTranslatorLocale();
    void updateUIForState(AppState state);
    void updateDeviceType(DFU_DEVICE device);
    QString updateReadyImage(bool interrupted) const;
    // Device choice, update start and the run's analytics.
    void setDeviceFilter(const QString& target);
    bool getUserDataConsent();
    bool getOstraUserDataConsent();
    analytics::device_info getDeviceInfoForAnalytics(const DFU_DEVICE& device);
    void dumpDeviceLists();
    void sendDeviceEnumerationEvent();
    bool hasActiveDevice();
    void removeActiveDevices();
    DFU_DEVICE findUpdateableDevice(bool bootloaderOnly);
    DFU_DEVICE findInactiveDevice();
    DFU_DEVICE findUpdateableReceiver();
    AppState GetEndState();
    void startDeviceDFU(bool retry);
    void startReceiverDFU(bool retry);

    const std::shared_ptr<IDfuApi> m_dfu;
    const MainWidgetServices::AnalyticsFactory m_makeAnalytics;
    const std::function<void()> m_startThreadBegins;

    QTranslator m_englishTranslator;
    QTranslator m_translator;
    QWidget* m_contentWidget;
    DraggableTitle* m_titleBar;
    QLabel* m_headerLabel;
    QLabel* m_bodyLabel;
    QLabel* m_versionLabel = nullptr;
    DfuPushButton* m_leftButton;
    DfuPushButton* m_rightButton;
    QPushButton* m_extraButton;
    SpinnerImage* m_spinner;
    ScalableCircleImage* m_circleImage;
    QLabel* m_progressLabel;
    QTimer m_deviceDetectionTimer;
    QTimer m_bleBootloaderTimer;
    std::shared_ptr<const SupportedDevices> m_supportedDevices;
    std::atomic<bool> m_dfuInitialized{false}; // set by the start thread, read and cleared by the GUI thread
    bool m_enumerationComplete = false;
    bool m_enumerationDataSent = false;
    bool m_bootloaderDevicesFirst = true;
    bool m_skippedDevicesPass = false;
    bool m_updateSucceeded = false;
    bool m_userSkippedUpdate = false;
    bool m_deviceUpToDate = false;
    bool m_devicesFound = false;
    QMap<DFU_DEVICE, DeviceInfo> m_deviceMap;
    QMap<DFU_DEVICE, DeviceInfo> m_skippedDeviceMap;
    QMultiMap<DFU_DEVICE, ReceiverInfo> m_receiverMap;
    std::vector<UpdatedDeviceInfo> m_updatedDevices;
    QMap<DFU_DEVICE, DeviceInfo> m_doNotUpdateDeviceMap;
    QMap<DFU_DEVICE, DeviceInfo> m_removedDeviceMap;
    QMap<DFU_DEVICE, DFU_DEVICE> m_bootloaderLinks;
    QMap<unsigned int, DeviceSessionInfo> m_deviceSessions;
    DFU_DEVICE m_previousDevice;
    DFU_DEVICE m_currentDevice;
    int m_receiverInfoIndex = 0;
    analytics::device_info m_analyticsDeviceInfo{0, 0, "", "", "", false};
    std::atomic<int> m_state{AppStateUnknown}; // written by SwitchToState; also read by the error handler
    unsigned m_currentDeviceType = 0;
    std::unique_ptr<IAnalyticEventDispatcher> m_analytics;
    QMap<std::string, int> m_dfuRetryTracker;
    QMap<DFU_DEVICE, int> m_receiverUpdateAttempts;
    ParsedCommandLineData m_commandLine;
    CustomUISetting m_uiSetting;
    std::unique_ptr<ImageSet> m_imageSet;
    std::function<bool(DFU_DEVICEINFO)> m_deviceFilter;
    std::unique_ptr<SleepGuard> m_sleepGuard;

    // The start thread of the update core: joined before a new one starts and by the destructor,
    // which sets m_closing first so that a thread not yet started skips DFU_Initialize.
    std::atomic<bool> m_closing{false};
    std::thread m_startThread;
};
