#pragma once

#include <QFrame>
#include <QMap>
#include <QMargins>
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
namespace main_widget_records {
struct FirmwareVersion;
}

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
    DFU_DEVICE device;
    unsigned pid = 0;
    unsigned unitId = 0;
    std::string fwVersion;
};

// The image an update start is about.
enum class Entity : unsigned { MainApp = 0, SoftDevice = 1 };

// A catalogue version as text: the prefix, then major.minor.build in lower-case hexadecimal.
std::string get_hex_fw_version(const FWInfo& fw);

// Whether a catalogue row serves a device of this product id. A row without its own id (pid 0) is
// known by its second id alone, and a device reporting no id is served by none. On arrival a
// second-id match also needs the row's soft-device flag; on connection it does not.
bool deviceRowMatches(const DeviceInfo& row, std::uint32_t pid, bool secondPidNeedsSoftDevice);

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
    void moveEvent(QMoveEvent* event) override;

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
    // The window's size, and its place when cut, from the screen's available area and the frame
    // the window manager gives it; the frame is known only once the window is shown, so it is
    // fitted again whenever the frame changes.
    void fitToScreen();
    void refitToFrame();
    void placeVersionLabel();
    void setDefaultColorTheme();
    // The catalogue of the analytics names, and the last resort of the interface language.
    static constexpr const char* kEnglishCatalogue = ":/translations/en.qm";
    void setTranslatorLocale();
    void updateUIForState(AppState state);
    void updateDeviceType(DFU_DEVICE device);
    QString updateReadyImage(bool interrupted) const;
    // Device choice, update start and the run's analytics.
    void setDeviceFilter(const QString& target);
    bool getUserDataConsent();
    bool getOstraUserDataConsent();
    analytics::device_info getDeviceInfoForAnalytics(const DFU_DEVICE& device);
    void DumpDevices();
    void SendEnumerationDataToAnalytics();
    bool IsAtLeastOneDeviceActive();
    void RemoveActiveDevices();
    DFU_DEVICE findUpdateableDevice(bool sameDeviceOnly);
    DFU_DEVICE findInactiveDevice();
    DFU_DEVICE findUpdateableReceiver();
    AppState GetEndState();
    void startDeviceDFU(bool skipSoftDevice);
    // The receiver is the first of the receiver map unless one is named.
    void startReceiverDFU(bool skipSoftDevice, DFU_DEVICE receiver = nullptr);
    bool readReceiverImage(const std::string& path, const char* usingLine, const char* failureLine,
                           QByteArray& image);

    // Device selection and the update decision.
    bool readDeviceInfo(const DFU_DEVICE& device, DFU_DEVICEINFO& info) const; // false: all zeros
    // The record and its version text, each traced when it cannot be had.
    bool readDeviceInfoOrTrace(const DFU_DEVICE& device, DFU_DEVICEINFO& info) const;
    bool readVersionOrTrace(const DFU_DEVICE& device, const DFU_DEVICEINFO& info,
                            main_widget_records::FirmwareVersion& version) const;
    bool IsDeviceConnected(const DFU_DEVICE& device) const;
    bool doesDeviceRequireFwUpdate(const DFU_DEVICE& device, const FWInfo& toolFw, bool* isBootloader = nullptr);
    DFU_DEVICE findUpdateableDeviceInPass(bool sameDeviceOnly, const DFU_DEVICEINFO& current);
    void linkFreeBootloader(const DFU_DEVICE& device, const DFU_DEVICEINFO& info);
    bool hasRemovedBootloaderOf(const DFU_DEVICEINFO& info) const;
    bool isSimilarUpdatedDevice(const DFU_DEVICE& device) const;
    bool isSimilarSkippedDevice(const DFU_DEVICE& device) const;
    bool isBootloaderDeviceSkipped(const DFU_DEVICE& device) const;
    void ResetCurrentDevice(bool recordOutcome);
    void removeUnitsOfUpdatedPreviousDevice();
    void recordTurnOutcome();
    void recordFailedTurn();
    void recordDeclinedTurn();
    void copyCurrentRowInto(QMap<DFU_DEVICE, DeviceInfo>& target);
    void moveFirstDeviceOfUnit(const DFU_DEVICEINFO& unit, QMap<DFU_DEVICE, DeviceInfo>& target,
                               bool disconnectedOnly);
    void addToDfuRetryTracker(unsigned int id, Entity entity);
    bool isDeviceDfuRetry(unsigned int id, Entity entity);
    static std::string retryKey(unsigned int id, Entity entity);
    void DumpDevices(const QList<DFU_DEVICE>& devices, const char* name);
    void DumpDeviceInfo(const DFU_DEVICE& device);
    // The run's analytics.
    bool dispatchDfuAnalyticEvent(const DFU_DEVICE& device, int status);
    void dispatchDfuAnalyticErrorEvent(const DFU_DEVICE& device, int status, DFU_ERROR_INFO errorInfo);
    static bool isAnalyticDfuParam(int status);
    // The buttons and links.
    void dispatchClickEvent(const char* elementId, const DfuPushButton& button);
    void actOnLeftButton(AppState state);
    void actOnRightButton(AppState state);
    void confirmDeclinedDevice();
    void declineCurrentDevice();
    void skipCurrentDevice();
    void quitApplication(const char* function, const char* line);
    void startNewDetection();
    // The update core's events.
    void onDeviceArrival(DFU_DEVICE device);
    void onDeviceRemoval(DFU_DEVICE device);
    void onConnect(DFU_DEVICE device);
    void onDisconnect(DFU_DEVICE device);
    void onFirmwareChanged(DFU_DEVICE device);
    bool ConsiderIncomingDevice(DFU_DEVICE& device);
    void showProgress(int percent);
    void onUpdateStatus(const DFU_DEVICE& device, int status);
    bool chooseArrivalRow(const DFU_DEVICE& device, const DFU_DEVICEINFO& info, DeviceInfo& chosen);
    void linkArrivedDevice(const DFU_DEVICE& device, const DFU_DEVICEINFO& info);
    void resumeArrivedDevice(const DFU_DEVICE& device, const DFU_DEVICEINFO& info, const DeviceInfo& row);
    void onReceiverArrival(const DFU_DEVICE& receiver, const DFU_DEVICEINFO& info);
    DFU_DEVICE findRemovedBootloaderReceiver(const DFU_DEVICEINFO& info) const;
    void enableRightButtonForReceivers();
    // The target filter.
    bool canProcessDevice(DFU_DEVICEINFO info) const;
    // Receiver selection.
    bool isReceiverUpdateable(const DFU_DEVICE& receiver);
    bool getFwEntityByPrefix(const DFU_DEVICE& device, const QString& prefix, DFU_FWINFO& entity);
    void DumpReceiverInfo(const DFU_DEVICE& receiver);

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
    // Set as the start thread starts; cleared on the GUI thread, and by the thread when the start fails.
    std::atomic<bool> m_dfuInitialized{false};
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
    QMargins m_fittedFrame; // the frame the window's size was last fitted with

    // The start thread of the update core: joined before a new one starts and by the destructor,
    // which sets m_closing first so that a thread not yet started skips DFU_Initialize.
    std::atomic<bool> m_closing{false};
    std::thread m_startThread;
};
