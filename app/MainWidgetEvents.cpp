// What the wizard does with the update core's events: arrivals, removals and connections of
// devices and receivers, progress, and the outcome of updates.

#include <QFile>
#include <QLabel>
#include <algorithm>

#include "app/DfuPushButton.h"
#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/SleepGuard.h"

using namespace main_widget_records;

namespace main_widget_events_detail {

// Each line is traced under the signature of the handler of its event.
constexpr const char* kOnDfuEvent = "void MainWidget::onDfuEvent(DFU_DEVICE, DFU_EVENTTYPE, int)";
constexpr const char* kOnDisconnect = "void MainWidget::onDisconnect(DFU_DEVICE)";
constexpr const char* kOnDeviceArrival = "void MainWidget::onDeviceArrival(DFU_DEVICE)";
constexpr const char* kOnDeviceRemoval = "void MainWidget::onDeviceRemoval(DFU_DEVICE)";
constexpr const char* kOnConnect = "void MainWidget::onConnect(DFU_DEVICE)";
constexpr const char* kOnFirmwareChanged = "void MainWidget::onFirmwareChanged(DFU_DEVICE)";
constexpr const char* kConsiderIncomingDevice = "bool MainWidget::ConsiderIncomingDevice(DFU_DEVICE &)";
constexpr const char* kOnDfuErrorEvent =
    "void MainWidget::onDfuErrorEvent(DFU_DEVICE, DFU_EVENTTYPE, int, DFU_ERROR_INFO)";
// The detection timer is restarted with this many milliseconds when an unconnected, non-bootloader
// BLE device arrives while detection is still running.
constexpr int kBleDetectionExtensionMs = 10250;
// The label never shows more than 99, even when the core reports 100.
constexpr int kHighestShownPercent = 99;
// Percentages are written in base 10, padded with spaces to two characters, so 5 shows as " 5".
constexpr int kPercentFieldWidth = 2;
// Compared with the lastUpdatedEntity of a removed receiver. A match makes the restarted receiver
// update skip its soft device.
constexpr std::int32_t kSoftDeviceEntity = 5;

const char* stateName(int state) {
    return MainWidget::StateToStr(static_cast<AppState>(state));
}

} // namespace main_widget_events_detail

void MainWidget::onDfuEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param) {
    switch (type) {
    case DFU_EVENT_DEVICE_ARRIVAL:
        onDeviceArrival(device);
        break;
    case DFU_EVENT_DEVICE_REMOVAL:
        onDeviceRemoval(device);
        break;
    case DFU_EVENT_ENUMERATION_COMPLETE:
        TRACE_AS(main_widget_events_detail::kOnDfuEvent, "Device enumeration complete.\n");
        m_deviceDetectionTimer.stop();
        // The flag is set and the timer stopped in every state. The wizard moves on only if it is
        // still detecting, so a late completion leaves other pages alone.
        m_enumerationComplete = true;
        if (m_state == AppStateDetectingDevices) {
            haveEnumeratedDevices();
            SwitchToState(AppStateFindUpdateableKeyboard);
        }
        break;
    case DFU_EVENT_CONNECT:
        onConnect(device);
        break;
    case DFU_EVENT_DISCONNECT:
        onDisconnect(device);
        break;
    case DFU_EVENT_FIRMWARE_CHANGED:
        onFirmwareChanged(device);
        break;
    case DFU_EVENT_PROGRESS:
        showProgress(param);
        break;
    case DFU_EVENT_UPDATE_STATUS:
        onUpdateStatus(device, param);
        break;
    default:
        break;
    }
}

void MainWidget::showProgress(int percent) {
    // Progress arriving outside the two updating states is dropped, so it cannot overwrite the
    // label on another page.
    if (m_state != AppStateUpdatingKeyboard && m_state != AppStateUpdatingReceiver) {
        return;
    }
    m_progressLabel->setText(tr("dfu-progress-label")
                                 .arg(std::min(percent, main_widget_events_detail::kHighestShownPercent),
                                      main_widget_events_detail::kPercentFieldWidth, 10, QLatin1Char(' ')));
}

void MainWidget::onUpdateStatus(const DFU_DEVICE& device, int status) {
    // Analytics run before the state change below, so they see the state the status arrived in.
    if (dispatchDfuAnalyticEvent(device, status)) {
        TRACE_AS(main_widget_events_detail::kOnDfuEvent,
                 "Dispatched DFU Analytic Event for DFU_UPDATESTATUS: %d and state: %s\n", status,
                 main_widget_events_detail::stateName(m_state));
    }
    const auto state = static_cast<AppState>(m_state.load());
    switch (status) {
    case DFU_UPDATE_INITIATED:
        TRACE_AS(main_widget_events_detail::kOnDfuEvent, "DFU Initiated.\n");
        // Initiation only moves the wizard out of the two turn-on/off pages. In any other state it
        // is only traced.
        if (state == AppStateTurnDeviceOnOff || state == AppStateTurnDeviceOnOffWithTimeout) {
            SwitchToState(AppStateUpdatingKeyboard);
        }
        break;
    case DFU_UPDATE_SUCCEEDED:
        TRACE_AS(main_widget_events_detail::kOnDfuEvent, "DFU Succeeded.\n");
        m_updateSucceeded = true;
        // The updated device recorded is m_currentDevice, not the event's device, and only when it
        // can be read.
        if (DFU_DEVICEINFO info; readDeviceInfo(m_currentDevice, info)) {
            m_updatedDevices.push_back({m_currentDevice, info.pid, info.unitId, {}});
        }
        if (state == AppStateUpdatingReceiver) {
            SwitchToState(GetEndState());
        } else if (state == AppStateUpdatingKeyboard) {
            SwitchToState(AppStateCurrentDeviceUpdateSuccess);
        }
        // The sleep guard is released on success and on failure, whatever the state.
        m_sleepGuard.reset();
        break;
    case DFU_UPDATE_FAILED:
        TRACE_AS(main_widget_events_detail::kOnDfuEvent, "DFU Failed.\n");
        if (state == AppStateTurnDeviceOnOffWithTimeout) {
            SwitchToState(AppStateDfuControlTimeout);
        } else if (state == AppStateUpdatingKeyboard) {
            SwitchToState(AppStateDeviceConnectionFailure);
        } else if (state == AppStateUpdatingReceiver) {
            SwitchToState(AppStateReceiverConnectionFailure);
        }
        m_sleepGuard.reset();
        break;
    case DFU_UPDATE_WAIT_BLE_BOOTLOADER:
        // The wait started here is stopped when the bootloader arrives. It is also stopped when
        // resumeArrivedDevice takes up a BLE bootloader.
        m_bleBootloaderTimer.start(kBleBootloaderWaitMs);
        break;
    case DFU_UPDATE_BOOTLOADER_ARRIVED:
        m_bleBootloaderTimer.stop();
        break;
    default:
        break;
    }
}

void MainWidget::onDisconnect(DFU_DEVICE device) {
    // Only traced. The maps change only on a removal event.
    TRACE_AS(main_widget_events_detail::kOnDisconnect, "Disconnect event for device %p\n", handle(device));
}

void MainWidget::onFirmwareChanged(DFU_DEVICE device) {
    TRACE_AS(main_widget_events_detail::kOnFirmwareChanged, "Firmware changed event for device %p\n",
             handle(device));
    DumpDeviceInfo(device);
}

void MainWidget::onDeviceArrival(DFU_DEVICE device) {
    TRACE_AS(main_widget_events_detail::kOnDeviceArrival, "New arrival: ");
    DumpDeviceInfo(device);
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(device, info)) {
        return;
    }
    // Arrivals are filtered in order: unreadable, not allowed this session, and already updated.
    // Each returns without touching any map.
    if (!canProcessDevice(info)) {
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
                 "Device with unitId: %#x pid: %#x cannot be updated for this session because target device "
                 "doesn't match. Hence skipping device arival.",
                 info.unitId, info.pid);
        return;
    }
    // A bootloader passes even when a similar device was updated, so an interrupted update can
    // still be taken up.
    if (isSimilarUpdatedDevice(device) && !info.isBootloader) {
        TRACE_AS(
            main_widget_events_detail::kOnDeviceArrival,
            "Device with unitId: %#x was already updated in this session. Hence not adding it to deviceMap",
            info.unitId);
        return;
    }
    DeviceInfo row;
    // A device with no catalogue row whose image is built in is tried as a receiver instead.
    if (!chooseArrivalRow(device, info, row)) {
        onReceiverArrival(device, info);
        return;
    }
    TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
             "Device %p is supported, adding to the device map.\n", handle(device));
    m_deviceMap.insert(device, row);
    // A bootloader is recorded with an empty link. A non-bootloader with a nonzero unit id takes
    // over the link of a matching bootloader. Unit id 0 is never linked.
    if (info.isBootloader) {
        m_bootloaderLinks.insert(device, DFU_DEVICE());
    } else if (info.unitId != 0) {
        linkArrivedDevice(device, info);
    }
    // Past this point go only devices matching the current device's product and unit, or any
    // readable device when the current one has no such ids.
    if (!ConsiderIncomingDevice(device)) {
        return;
    }
    resumeArrivedDevice(device, info, row);
    if (!info.isBootloader && !info.isConnected && info.transport == DFU_TRANSPORT_BLE &&
        m_deviceDetectionTimer.isActive()) {
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
                 "Found BLE non-bootloader device that isn't connected. Extending device "
                 "detection time in case BLE "
                 "bootloader arrives.\n");
        m_deviceDetectionTimer.stop();
        // Stopping and then starting restarts the full 10250 ms, and only while detection is still
        // running.
        m_deviceDetectionTimer.start(main_widget_events_detail::kBleDetectionExtensionMs);
    }
}

// The first catalogue row for the device whose image is built in; false when there is none.
bool MainWidget::chooseArrivalRow(const DFU_DEVICE& device, const DFU_DEVICEINFO& info, DeviceInfo& chosen) {
    for (const DeviceInfo& row : m_supportedDevices->getSupportedDevices()) {
        if (!deviceRowMatches(row, info.pid, true)) {
            continue;
        }
        // A matching row whose image file is missing is traced and skipped. The loop goes on, so a
        // later matching row can still be chosen.
        if (QFile::exists(QString::fromLatin1(row.mainFwPath.c_str()))) {
            chosen = row;
            return true;
        }
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
                 "Device %p is not supported in this release. FW binary was not built into this release.\n",
                 handle(device));
    }
    return false;
}

// The first known bootloader of the same product and unit now stands for the arrived device.
void MainWidget::linkArrivedDevice(const DFU_DEVICE& device, const DFU_DEVICEINFO& info) {
    for (auto link = m_bootloaderLinks.begin(); link != m_bootloaderLinks.end(); ++link) {
        DFU_DEVICEINFO bootloader;
        // Keys that cannot be read are skipped. The first bootloader with the same product and
        // unit wins.
        if (readDeviceInfo(link.key(), bootloader) && bootloader.pid == info.pid && bootloader.unitId == info.unitId) {
            link.value() = device;
            return;
        }
    }
}

// An arrival that may take up an interrupted update.
void MainWidget::resumeArrivedDevice(const DFU_DEVICE& device, const DFU_DEVICEINFO& info, const DeviceInfo& row) {
    const auto state = static_cast<AppState>(m_state.load());
    switch (state) {
    case AppStatePlugReceiver:
    case AppStateUpdatingKeyboard:
    case AppStateWaitingForBleBootload:
        // Only a BLE bootloader that still needs the row's firmware takes up the update in these
        // states.
        if (!info.isBootloader || info.transport != DFU_TRANSPORT_BLE || !doesDeviceRequireFwUpdate(device, row.mainFw)) {
            return;
        }
        m_bleBootloaderTimer.stop();
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival, "Resuming update for device %p.\n",
                 handle(device));
        m_currentDevice = device;
        // From the plug page the user is asked again; mid-update the update restarts at once;
        // while waiting for the bootloader a new start is scheduled.
        if (state == AppStatePlugReceiver) {
            m_rightButton->setEnabled(true);
            SwitchToState(AppStateKeyboardUpdateReady);
        } else if (state == AppStateUpdatingKeyboard) {
            startDeviceDFU(true);
        } else {
            SwitchToState(AppStateStartKeyboardUpdate);
        }
        return;
    case AppStateDeviceConnectionFailure: {
        DFU_DEVICEINFO again;
        // The device is read again here. A device that cannot be read leaves the failure page as
        // it is.
        if (!readDeviceInfo(device, again)) {
            TRACE_AS(main_widget_events_detail::kOnDeviceArrival, "Error: cannot get device %p info",
                     handle(device));
            return;
        }
        if (!doesDeviceRequireFwUpdate(device, row.mainFw)) {
            return;
        }
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival, "Restarting update for device %p",
                 handle(device));
        m_currentDevice = device;
        // A unit the user already confirmed restarts without a prompt. Otherwise the ready page
        // asks again.
        if (m_deviceSessions[again.unitId].userConfirmed) {
            TRACE_AS(
                main_widget_events_detail::kOnDeviceArrival,
                "User already confirmed device update. Proceeding with update without prompting again.\n");
            SwitchToState(AppStateStartKeyboardUpdate);
        } else {
            TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
                     "Informing user the device update is ready; haven't received user confirmation yet.\n");
            SwitchToState(AppStateKeyboardUpdateReady);
        }
        return;
    }
    default:
        return;
    }
}

void MainWidget::onReceiverArrival(const DFU_DEVICE& receiver, const DFU_DEVICEINFO& info) {
    // A device that reports no product id is no receiver, whatever a row lacking a bootloader id says.
    if (info.pid == 0) {
        return;
    }
    const std::vector<ReceiverInfo> rows = m_supportedDevices->getSupportedReceivers();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ReceiverInfo& candidate) {
        // A receiver row matches by its application product id or by its bootloader product id.
        return candidate.pid == info.pid || candidate.bootloaderPid == info.pid;
    });
    if (row == rows.end()) {
        return;
    }
    TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
             "Receiver %p is supported, adding to the receiver map.\n", handle(receiver));
    // The receiver enters the map before any resume decision, so enableRightButtonForReceivers
    // counts it.
    m_receiverMap.insert(receiver, *row);
    // A receiver coming back in its bootloader continues its own update, which a restart would redo
    // from the soft device on.
    DFU_DEVICE removed;
    if (info.isBootloader) {
        // Only an arrival in its bootloader looks for a removed receiver to continue.
        removed = findRemovedBootloaderReceiver(info);
    }
    if (removed) {
        DFU_DEVICEINFO removedInfo;
        readDeviceInfo(removed, removedInfo);
        TRACE_AS(
            main_widget_events_detail::kOnDeviceArrival,
            "Found removed receiver in bootloader that matches the pid %#x and unitId %#x of this arrived "
            "receiver %p also in bootloader.\n",
            info.pid, info.unitId, handle(receiver));
        const bool skipSoftDevice =
            removedInfo.lastUpdatedEntity == main_widget_events_detail::kSoftDeviceEntity;
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival,
                 "Starting DFU for arrived receiver %p, skipSoftDevice: %d\n", handle(receiver),
                 skipSoftDevice);
        startReceiverDFU(skipSoftDevice, receiver);
    } else if ((m_state == AppStateWaitingForDevioReceiverBootload || m_state == AppStateReceiverConnectionFailure) &&
               isReceiverUpdateable(receiver)) {
        TRACE_AS(main_widget_events_detail::kOnDeviceArrival, "Restarting update for receiver %p",
                 handle(receiver));
        SwitchToState(AppStateStartReceiverUpdate);
    }
    enableRightButtonForReceivers();
}

DFU_DEVICE MainWidget::findRemovedBootloaderReceiver(const DFU_DEVICEINFO& info) const {
    for (const DFU_DEVICE& removed : m_removedDeviceMap.keys()) {
        DFU_DEVICEINFO removedInfo;
        // Removed devices that cannot be read, are not in their bootloader, or have unit id 0 are
        // skipped. The first match is returned, or null when none matches.
        if (!readDeviceInfo(removed, removedInfo) || !removedInfo.isBootloader || removedInfo.unitId == 0) {
            continue;
        }
        if (removedInfo.pid == info.pid && removedInfo.unitId == info.unitId) {
            return removed;
        }
    }
    return nullptr;
}

void MainWidget::enableRightButtonForReceivers() {
    // The plug page needs at least one receiver. The unplug page needs exactly one, so two plugged
    // receivers keep it disabled. Other states leave the button alone.
    if (m_state == AppStatePlugReceiver) {
        m_rightButton->setEnabled(!m_receiverMap.isEmpty());
    } else if (m_state == AppStateUnplugReceivers) {
        m_rightButton->setEnabled(m_receiverMap.size() == 1);
    }
}

void MainWidget::onDeviceRemoval(DFU_DEVICE device) {
    TRACE_AS(main_widget_events_detail::kOnDeviceRemoval, "Removing device %p\n", handle(device));
    // The device's row is stored before the maps drop it. A receiver is therefore kept too, with
    // whatever value() gives for a missing key, so findRemovedBootloaderReceiver can still find it
    // by handle.
    m_removedDeviceMap.insert(device, m_deviceMap.value(device));
    m_deviceMap.remove(device);
    m_receiverMap.remove(device);
    // Losing the current device fails the update only on the turn-on/off page.
    if (device == m_currentDevice && m_state == AppStateTurnDeviceOnOff) {
        SwitchToState(AppStateDeviceConnectionFailure);
    }
    enableRightButtonForReceivers();
}

void MainWidget::onConnect(DFU_DEVICE device) {
    TRACE_AS(main_widget_events_detail::kOnConnect, "Connect event for device: ");
    DumpDeviceInfo(device);
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(device, info)) {
        return;
    }
    DumpDevices();
    // Only a device already in the map has its row looked up again in the catalogue.
    if (m_deviceMap.contains(device)) {
        for (const DeviceInfo& row : m_supportedDevices->getSupportedDevices()) {
            if (deviceRowMatches(row, info.pid, false)) {
                m_deviceMap.insert(device, row);
            }
        }
    }
    if (!ConsiderIncomingDevice(device) || !m_deviceMap.contains(device)) {
        return;
    }
    // The session is copied before any state change below.
    const DeviceSessionInfo session = m_deviceSessions[info.unitId];
    const FWInfo toolFw = m_deviceMap.value(device).mainFw;
    if (m_state == AppStateWaitingForBleBootload) {
        if (doesDeviceRequireFwUpdate(device, toolFw)) {
            TRACE_AS(main_widget_events_detail::kOnConnect, "Restarting update for device %p",
                     handle(device));
            m_currentDevice = device;
            SwitchToState(AppStateStartKeyboardUpdate);
        }
    } else if (m_state == AppStateDeviceConnectionFailure) {
        m_currentDevice = device;
        bool inBootloader = false;
        // doesDeviceRequireFwUpdate also reports whether the device is in its bootloader. A device
        // with nothing to update is dropped as current. A bootloader whose update had started
        // restarts at once. Anything else is offered again.
        if (!doesDeviceRequireFwUpdate(device, toolFw, &inBootloader)) {
            ResetCurrentDevice(false);
            SwitchToState(AppStateFindUpdateableKeyboard);
        } else if (inBootloader && session.updateStarted) {
            SwitchToState(AppStateStartKeyboardUpdate);
        } else {
            SwitchToState(AppStateKeyboardUpdateReady);
        }
    }
}

bool MainWidget::ConsiderIncomingDevice(DFU_DEVICE& device) {
    DFU_DEVICEINFO current;
    readDeviceInfo(m_currentDevice, current);
    DFU_DEVICEINFO incoming;
    if (!readDeviceInfo(device, incoming)) {
        return false;
    }
    // When the current device has both ids, only an incoming device with the same product and unit
    // passes. For example, current pid 0x10 unit 0x5 rejects an incoming pid 0x10 unit 0x6.
    // Otherwise any readable device passes.
    if (current.pid != 0 && current.unitId != 0) {
        const bool same = incoming.pid == current.pid && incoming.unitId == current.unitId;
        if (same) {
            TRACE_AS(
                main_widget_events_detail::kConsiderIncomingDevice,
                "Incoming device %p considered (device has same pid:%#x & unitId:%#x as current device)\n",
                handle(device), current.pid, current.unitId);
        }
        return same;
    }
    TRACE_AS(main_widget_events_detail::kConsiderIncomingDevice,
             "Incoming device %p considered (currentdevice has no pid/unitId set)\n", handle(device));
    return true;
}

void MainWidget::onDfuErrorEvent(DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO info) {
    // Only update-status errors reach analytics. Errors on other event types are only traced.
    if (type == DFU_EVENT_UPDATE_STATUS) {
        dispatchDfuAnalyticErrorEvent(device, param, info);
        return;
    }
    TRACE_AS(
        main_widget_events_detail::kOnDfuErrorEvent,
        "Got unexpected DFU Analytic Event for %d; param - %d; errorType = %d, errorCode = %d; state: %s\n",
        type, param, info.errorType, info.errorCode, main_widget_events_detail::stateName(m_state));
}

