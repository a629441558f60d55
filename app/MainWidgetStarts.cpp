// Starting the update of the chosen device or receiver, and the page that ends a run.

#include <QFile>

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/SleepGuard.h"
#include "app/analytics/analytics.h"

using namespace main_widget_records;

namespace main_widget_starts_detail {

// What the update API's answer to a start means for the wizard.
struct StartOutcome {
    // Starts a device or receiver update and picks the page that ends a run. Each start checks the
    // device, reads the firmware images named by its catalogue row, creates a SleepGuard before
    // calling the update core, and maps the core's status through a table to the next state.
    // SwitchToState is the last step on every path. GetEndState later chooses the closing page
    // from flags set over the run.
    DFU_STATUS result;
    // True when the answer leaves the update in progress, so the guard that keeps the computer
    // awake stays.
    bool keepsSleepGuard;
    AppState next;
};

// Every device, keyboard or not, goes to AppStateUpdatingKeyboard on success; a critical battery
// drops the guard.
constexpr StartOutcome kDeviceStartOutcomes[] = {
    {DFU_STATUS_OK, true, AppStateUpdatingKeyboard},
    {DFU_STATUS_BATTERY_CRITICAL, false, AppStateLowBattery},
    {DFU_STATUS_POWER_CYCLE_REQUIRED, true, AppStateTurnDeviceOnOff},
    {DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT, true, AppStateTurnDeviceOnOffWithTimeout},
    {DFU_STATUS_WAIT_BLE_BOOTLOADER, true, AppStateWaitingForBleBootload},
};

constexpr StartOutcome kReceiverStartOutcomes[] = {
    {DFU_STATUS_OK, true, AppStateUpdatingReceiver},
    {DFU_STATUS_RECEIVER_IN_DFU, true, AppStateWaitingForDevioReceiverBootload},
};

// Any answer the table does not name is a failure: the failure page, the computer may sleep again.
template <std::size_t Count>
StartOutcome outcomeOf(const StartOutcome (&outcomes)[Count], DFU_STATUS result, AppState failure) {
    // A linear search in which the first row with the status wins.
    for (const StartOutcome& outcome : outcomes) {
        if (outcome.result == result) {
            return outcome;
        }
    }
    return {result, false, failure};
}

// A whole image; false when the resource cannot be opened.
bool readImage(const std::string& path, QByteArray& image) {
    // The path goes to QFile unchanged; an empty file still gives true with an empty image.
    QFile resource(QString::fromStdString(path));
    if (!resource.open(QIODevice::ReadOnly)) {
        return false;
    }
    image = resource.readAll();
    return true;
}

} // namespace main_widget_starts_detail

void MainWidget::startDeviceDFU(bool skipSoftDevice) {
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(m_currentDevice, info)) {
        DFU_TRACE(kTag, kInfo, "Error: Cannot retrieve device info for Device %p! Dumping device map.\n",
                  handle(m_currentDevice));
        DumpDevices();
        SwitchToState(AppStateDeviceConnectionFailure);
        return;
    }
    DFU_TRACE(kTag, kInfo, "Starting DFU%s with device: %p, pid: %#x, unitId: %#x\n",
              skipSoftDevice ? "(Skip Soft Device)" : "", handle(m_currentDevice), info.pid, info.unitId);
    // Marked before the presence checks, so a device lost below still has its unit marked as
    // started, which recordFailedTurn uses to put it in the skipped map.
    m_deviceSessions[info.unitId].updateStarted = true;
    if (!m_deviceMap.contains(m_currentDevice)) {
        DFU_TRACE(kTag, kInfo, "Error: Device %p is no longer present! Dumping device map.\n", handle(m_currentDevice));
        DumpDevices();
        SwitchToState(AppStateDeviceConnectionFailure);
        return;
    }
    if (!IsDeviceConnected(m_currentDevice)) {
        DFU_TRACE(kTag, kInfo, "Error: Device %p is no longer connected! Dumping device map.\n",
                  handle(m_currentDevice));
        DumpDevices();
        SwitchToState(AppStateDeviceConnectionFailure);
        return;
    }
    const DeviceInfo row = m_deviceMap.value(m_currentDevice);
    QByteArray mainImage;
    QByteArray softDeviceImage;
    DFU_TRACE(kTag, kInfo, "Using Main App FW file %s\n", row.mainFwPath.c_str());
    bool imagesRead = main_widget_starts_detail::readImage(row.mainFwPath, mainImage);
    // The soft-device image is optional. It is read only when the main image was read and the row
    // names a path; otherwise an empty array of size 0 goes to the core.
    if (imagesRead && !row.softDeviceFwPath.empty()) {
        DFU_TRACE(kTag, kInfo, "Using Softdevice FW file %s\n", row.softDeviceFwPath.c_str());
        imagesRead = main_widget_starts_detail::readImage(row.softDeviceFwPath, softDeviceImage);
    }
    if (!imagesRead) {
        DFU_TRACE(kTag, kInfo, "Error: Cannot open FW file\n");
        SwitchToState(AppStateDeviceConnectionFailure);
        return;
    }
    // Created before the call so the computer stays awake while the core works; the outcome below
    // decides whether it survives.
    m_sleepGuard = std::make_unique<SleepGuard>();
    const DFU_STATUS result = m_dfu->UpdateDeviceFW(
        m_currentDevice, mainImage.data(), mainImage.size(), softDeviceImage.data(), softDeviceImage.size(),
        row.softDeviceFw.major, row.softDeviceFw.minor, row.softDeviceFw.build, skipSoftDevice,
        m_commandLine.overrideFwCheck);
    const main_widget_starts_detail::StartOutcome outcome = main_widget_starts_detail::outcomeOf(
        main_widget_starts_detail::kDeviceStartOutcomes, result, AppStateDeviceConnectionFailure);
    if (!outcome.keepsSleepGuard) {
        if (outcome.next == AppStateDeviceConnectionFailure) {
            DFU_TRACE(kTag, kInfo, "Error: DFU_UpdateFW returned %d\n", result);
        }
        m_sleepGuard.reset();
    }
    SwitchToState(outcome.next);
}

void MainWidget::startReceiverDFU(bool skipSoftDevice, DFU_DEVICE receiver) {
    // With no receiver given, the map's first key is used; an empty map leaves it null, and the
    // row lookup below then fails.
    if (!receiver && !m_receiverMap.isEmpty()) {
        receiver = m_receiverMap.firstKey();
    }
    // Counted per receiver handle, so a second start for the same receiver is reported as a retry.
    const int attempts = ++m_receiverUpdateAttempts[receiver];
    m_analyticsDeviceInfo = getDeviceInfoForAnalytics(receiver);
    m_analytics->dispatch_dfu_event(attempts > 1 ? analytics::event_id::dfu_retry : analytics::event_id::dfu_start,
                                    analytics::dfu_entity::main_app, m_analyticsDeviceInfo);
    DFU_TRACE(kTag, kInfo, "Starting DFU with receiver %p\n", handle(receiver));

    const QList<ReceiverInfo> rows = m_receiverMap.values(receiver);
    if (rows.isEmpty()) {
        DFU_TRACE(kTag, kError, "Error: no FW known for receiver %p\n", handle(receiver));
        SwitchToState(AppStateReceiverConnectionFailure);
        return;
    }
    // Rows are tried in turn across starts: with three rows and m_receiverInfoIndex 4, row 1 is
    // used and the index becomes 2. The empty check above keeps the modulo from dividing by zero.
    const int index = m_receiverInfoIndex % rows.size();
    m_receiverInfoIndex = index + 1;
    const ReceiverInfo& row = rows[index];

    QByteArray image;
    QByteArray signature;
    QByteArray secondImage;
    DFU_TRACE(kTag, kInfo, "Using FW file %s\n", row.fwPath.c_str());
    if (!main_widget_starts_detail::readImage(row.fwPath, image)) {
        DFU_TRACE(kTag, kInfo, "Error: Cannot open FW file\n");
        SwitchToState(AppStateReceiverConnectionFailure);
        return;
    }
    // The signature and second image are optional, but a named file that cannot be read fails the
    // start.
    if (!readReceiverImage(row.signaturePath, "Using FW signature %s\n", "Error: Cannot open FW signature file\n",
                           signature) ||
        !readReceiverImage(row.softDeviceFwPath, "Using Softdevice FW file %s\n", "Error: Cannot open FW file\n",
                           secondImage)) {
        SwitchToState(AppStateReceiverConnectionFailure);
        return;
    }
    m_sleepGuard = std::make_unique<SleepGuard>();
    const DFU_STATUS result = m_dfu->UpdateReceiverFW(
        receiver, image.data(), image.size(), signature.data(), signature.size(), secondImage.data(),
        secondImage.size(), row.bootloaderFw.major, row.bootloaderFw.minor, row.bootloaderFw.build, skipSoftDevice,
        m_commandLine.overrideFwCheck);
    const main_widget_starts_detail::StartOutcome outcome = main_widget_starts_detail::outcomeOf(
        main_widget_starts_detail::kReceiverStartOutcomes, result, AppStateReceiverConnectionFailure);
    if (!outcome.keepsSleepGuard) {
        m_sleepGuard.reset();
    }
    SwitchToState(outcome.next);
}

// An image a receiver row may have: none when the row names none, false when it names one that
// cannot be read.
bool MainWidget::readReceiverImage(const std::string& path, const char* usingLine, const char* failureLine,
                                   QByteArray& image) {
    if (path.empty()) {
        return true;
    }
    DFU_TRACE(kTag, kInfo, usingLine, path.c_str());
    if (!main_widget_starts_detail::readImage(path, image)) {
        DFU_TRACE(kTag, kInfo, failureLine);
        return false;
    }
    return true;
}

AppState MainWidget::GetEndState() {
    AppState end = AppStateNoDevice;
    // Checks run in priority order: success without a user skip comes first, then devices found up
    // to date, then any user skip. Example: an update succeeded but another was skipped, so the
    // page is AppStateNoOtherDevicesToUpdate. With nothing found but receivers known, the page is
    // AppStateNoDeviceFoundToUpdate; otherwise it is AppStateNoDevice.
    if (m_updateSucceeded && !m_userSkippedUpdate) {
        end = AppStateDeviceUpdateSucceeded;
    } else if (!m_updateSucceeded && m_deviceUpToDate && !m_userSkippedUpdate && m_devicesFound) {
        end = AppStateDevicesUpToDate;
    } else if (m_userSkippedUpdate) {
        end = AppStateNoOtherDevicesToUpdate;
    } else if (m_devicesFound) {
        end = AppStateNoDevice;
    } else if (!m_receiverMap.isEmpty()) {
        end = AppStateNoDeviceFoundToUpdate;
    }
    DFU_TRACE(kTag, kInfo, "Computed end state is: %s.\n", StateToStr(end));
    return end;
}
