// Which device the wizard works on next, whether it needs its firmware, and the bookkeeping that
// ends a device's turn.

#include <tuple>

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/SleepGuard.h"

using namespace main_widget_records;

namespace main_widget_selection_detail {

// Chooses which device the wizard updates next and keeps the records that make later choices pass
// over finished work. findUpdateableDevice scans m_deviceMap for connected devices that no updated
// or skipped entry resembles and whose firmware is older than their row's, preferring
// bootloader-mode devices while m_bootloaderDevicesFirst is set. findInactiveDevice picks among
// disconnected ones after linking them to free bootloaders. ResetCurrentDevice ends a turn: it
// records the outcome into m_skippedDeviceMap or m_doNotUpdateDeviceMap while the device is still
// in m_deviceMap, then removes it and makes it the previous device.
bool isSameUnit(const DFU_DEVICEINFO& first, const DFU_DEVICEINFO& second) {
    return first.pid == second.pid && first.unitId == second.unitId;
}

} // namespace main_widget_selection_detail

// Each field is written in hexadecimal without padding after the row's prefix: major 1, minor 0x2a
// and build 0x105 give the prefix followed by "1.2a.105".
std::string get_hex_fw_version(const FWInfo& fw) {
    return fw.prefix + QStringLiteral("%1.%2.%3").arg(fw.major, 0, 16).arg(fw.minor, 0, 16).arg(fw.build, 0, 16).toStdString();
}

// Pid 0 matches no row. A row's own pid matches when it is non-zero; its second pid matches only
// when the row sets matchSecondPid or the caller does not ask for a soft device. Example: with row
// pid 0x10, secondPid 0x20 and matchSecondPid false, pid 0x20 matches only when
// secondPidNeedsSoftDevice is false.
bool deviceRowMatches(const DeviceInfo& row, std::uint32_t pid, bool secondPidNeedsSoftDevice) {
    if (pid == 0) {
        return false;
    }
    return (row.pid != 0 && row.pid == pid) ||
           (row.secondPid == pid && (row.matchSecondPid || !secondPidNeedsSoftDevice));
}

bool MainWidget::readDeviceInfo(const DFU_DEVICE& device, DFU_DEVICEINFO& info) const {
    if (m_dfu->GetDeviceInfo(device, &info) == DFU_STATUS_OK) {
        return true;
    }
    // On failure info is reset to a value-initialized record, so callers that ignore the result
    // read that record and not a stale one.
    info = DFU_DEVICEINFO{};
    return false;
}

bool MainWidget::readDeviceInfoOrTrace(const DFU_DEVICE& device, DFU_DEVICEINFO& info) const {
    if (readDeviceInfo(device, info)) {
        return true;
    }
    DFU_TRACE(kTag, kInfo, "Error: cannot get device %p info.\n", handle(device));
    return false;
}

bool MainWidget::readVersionOrTrace(const DFU_DEVICE& device, const DFU_DEVICEINFO& info,
                                    FirmwareVersion& version) const {
    const QString text = fieldText(info.fwVersion);
    if (readFirmwareVersion(text, version)) {
        return true;
    }
    DFU_TRACE(kTag, kInfo, "Error: device %p FW version '%s' format is incorrect\n", handle(device),
              text.toLatin1().constData());
    return false;
}

bool MainWidget::IsDeviceConnected(const DFU_DEVICE& device) const {
    DFU_DEVICEINFO info;
    return readDeviceInfo(device, info) && info.isConnected;
}

// Unreadable info gives false and leaves isBootloader untouched; readable info fills the
// out-parameter before any other check, even when the version later fails to parse.
bool MainWidget::doesDeviceRequireFwUpdate(const DFU_DEVICE& device, const FWInfo& toolFw, bool* isBootloader) {
    DFU_DEVICEINFO info;
    if (!readDeviceInfoOrTrace(device, info)) {
        return false;
    }
    if (isBootloader != nullptr) {
        *isBootloader = info.isBootloader;
    }
    // Bootloader mode counts as needing an update, whatever version text the device reports.
    if (info.isBootloader) {
        DFU_TRACE(kTag, kInfo, "Device %p is in dfu mode and automatically requires an update\n", handle(device));
        return true;
    }
    FirmwareVersion version;
    if (!readVersionOrTrace(device, info, version)) {
        return false;
    }
    DFU_TRACE(kTag, kInfo, "Comparing device %p FW %x.%x.%x with Tool FW %x.%x.%x\n", handle(device), version.major,
              version.minor, version.build, toolFw.major, toolFw.minor, toolFw.build);
    // Versions compare in order, builds whole: a newer device is never taken back to the tool's
    // firmware, and a tool build above 0xFF is reached once, not flashed at every run.
    const bool upToDate = std::tie(version.major, version.minor, version.build) >=
                          std::tie(toolFw.major, toolFw.minor, toolFw.build);
    if (!upToDate) {
        DFU_TRACE(kTag, kInfo, "Device %p requires FW update\n", handle(device));
        return true;
    }
    DFU_TRACE(kTag, kInfo, "Device %p is up to date\n", handle(device));
    // Set only on this path of this method; GetEndState reads it to choose the up-to-date page.
    m_deviceUpToDate = true;
    return false;
}

// A device counts as updated when its handle is in m_updatedDevices or, if its info reads, when an
// entry has its pid and unitId. An unreadable device matches by handle only.
bool MainWidget::isSimilarUpdatedDevice(const DFU_DEVICE& device) const {
    if (m_updatedDevices.empty()) {
        return false;
    }
    DFU_DEVICEINFO info;
    const bool readable = readDeviceInfo(device, info);
    for (const UpdatedDeviceInfo& updated : m_updatedDevices) {
        if (updated.device == device) {
            return true;
        }
        if (readable && updated.pid == info.pid && updated.unitId == info.unitId) {
            DFU_TRACE(kTag, kInfo, "Found updated device %p that is similar to device %p.\n",
                      handle(updated.device), handle(device));
            return true;
        }
    }
    return false;
}

// Each skipped device's current info is read from the core again, so a skipped handle whose info
// no longer reads matches only itself.
bool MainWidget::isSimilarSkippedDevice(const DFU_DEVICE& device) const {
    if (m_skippedDeviceMap.contains(device)) {
        return true;
    }
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(device, info)) {
        return false;
    }
    for (const DFU_DEVICE& skipped : m_skippedDeviceMap.keys()) {
        DFU_DEVICEINFO skippedInfo;
        if (readDeviceInfo(skipped, skippedInfo) &&
            main_widget_selection_detail::isSameUnit(skippedInfo, info)) {
            DFU_TRACE(kTag, kInfo, "Found skipped device %p that is similar to device %p.\n", handle(skipped),
                      handle(device));
            return true;
        }
    }
    return false;
}

// m_bootloaderLinks maps a bootloader handle to the device it stands for. Only the first link
// pointing at the device is examined: whether that bootloader sits in the skipped or the
// do-not-update map decides, and the loop ends there.
bool MainWidget::isBootloaderDeviceSkipped(const DFU_DEVICE& device) const {
    for (auto link = m_bootloaderLinks.cbegin(); link != m_bootloaderLinks.cend(); ++link) {
        if (link.value() != device) {
            continue;
        }
        const DFU_DEVICE& bootloader = link.key();
        DFU_TRACE(kTag, kInfo, "Found bootloader device %p linked to device %p.\n", handle(bootloader),
                  handle(device));
        if (m_skippedDeviceMap.contains(bootloader)) {
            DFU_TRACE(kTag, kInfo, "Bootloader %p is skipped device.\n", handle(bootloader));
            return true;
        }
        if (m_doNotUpdateDeviceMap.contains(bootloader)) {
            DFU_TRACE(kTag, kInfo, "Bootloader %p was skipped by user (do not update).\n", handle(bootloader));
            return true;
        }
        return false;
    }
    return false;
}

bool MainWidget::IsAtLeastOneDeviceActive() {
    for (const DFU_DEVICE& device : m_deviceMap.keys()) {
        if (IsDeviceConnected(device)) {
            return true;
        }
    }
    return false;
}

void MainWidget::RemoveActiveDevices() {
    // erase returns the following entry, so the iterator advances only when nothing is erased.
    for (auto entry = m_deviceMap.begin(); entry != m_deviceMap.end();) {
        if (IsDeviceConnected(entry.key())) {
            DFU_TRACE(kTag, kInfo, "Removing device %p from device map. \n", handle(entry.key()));
            entry = m_deviceMap.erase(entry);
        } else {
            ++entry;
        }
    }
}

// A null or unreadable current device leaves current as the reset record, so with sameDeviceOnly
// only devices sharing that record's pid and unit pass.
DFU_DEVICE MainWidget::findUpdateableDevice(bool sameDeviceOnly) {
    DFU_DEVICEINFO current;
    readDeviceInfo(m_currentDevice, current);
    // There are at most two passes. If the bootloader-first pass finds nothing, the flag is
    // cleared for good and the next pass takes any updateable device; with the flag already clear,
    // the first empty pass ends the search.
    for (;;) {
        if (DFU_DEVICE found = findUpdateableDeviceInPass(sameDeviceOnly, current)) {
            return found;
        }
        if (!m_bootloaderDevicesFirst) {
            DFU_TRACE(kTag, kInfo, "All devices are up to date.\n");
            return nullptr;
        }
        m_bootloaderDevicesFirst = false;
    }
}

DFU_DEVICE MainWidget::findUpdateableDeviceInPass(bool sameDeviceOnly, const DFU_DEVICEINFO& current) {
    DumpDevices();
    // Keys are visited in map order, so the first in that order that passes every check wins. The
    // update check runs before the bootloader-first filter, so any pass can set m_deviceUpToDate.
    for (const DFU_DEVICE& device : m_deviceMap.keys()) {
        DFU_DEVICEINFO info;
        if (!readDeviceInfo(device, info) || !info.isConnected) {
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Evaluating device %p, pid:%#x, unitId:%#x, isConnected:%d, isBootloader:%d.\n",
                  handle(device), info.pid, info.unitId, info.isConnected, info.isBootloader);
        if (sameDeviceOnly && !main_widget_selection_detail::isSameUnit(info, current)) {
            continue;
        }
        if (isSimilarUpdatedDevice(device)) {
            DFU_TRACE(kTag, kInfo, "This device %p was already updated under a different device instance.\n",
                      handle(device));
            continue;
        }
        if (isSimilarSkippedDevice(device)) {
            DFU_TRACE(kTag, kInfo,
                      "Update for this device %p was already skipped under a different device instance.\n",
                      handle(device));
            continue;
        }
        if (!doesDeviceRequireFwUpdate(device, m_deviceMap.value(device).mainFw)) {
            continue;
        }
        if (m_bootloaderDevicesFirst) {
            if (info.isBootloader) {
                DFU_TRACE(kTag, kInfo, "Found updateable device in bootloader state (at first) %p\n",
                          handle(device));
                return device;
            }
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Found updateable device %p\n", handle(device));
        return device;
    }
    return nullptr;
}

DFU_DEVICE MainWidget::findInactiveDevice() {
    for (const DFU_DEVICE& device : m_deviceMap.keys()) {
        DFU_DEVICEINFO info;
        if (!readDeviceInfo(device, info) || info.isConnected) {
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Evaluating device %p, pid:%#x, unitId:%#x, isConnected:%d, isBootloader:%d.\n",
                  handle(device), info.pid, info.unitId, info.isConnected, info.isBootloader);
        // An inactive bootloader is returned at once, before the skipped and link checks below.
        if (info.isBootloader) {
            DFU_TRACE(kTag, kInfo, "Found inactive bootloader device %p (pid:%#x, unitId:%#x).\n", handle(device),
                      info.pid, info.unitId);
            return device;
        }
        // Linking happens before the checks, so a bootloader is tied to this device even when the
        // device is then passed over.
        linkFreeBootloader(device, info);
        // The check applies to BLE only: a removed bootloader with the same pid, unit and
        // transport rules the device out.
        if (info.transport == DFU_TRANSPORT_BLE && hasRemovedBootloaderOf(info)) {
            DFU_TRACE(kTag, kInfo,
                      "Skipping inactive device %p with similar bootloader device that was removed. Device "
                      "transport: %d\n",
                      handle(device), info.transport);
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Checking if this inactive device %p has similar skipped device.\n", handle(device));
        if (isSimilarSkippedDevice(device)) {
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Checking if bootloader device of device %p was skipped.\n", handle(device));
        if (isBootloaderDeviceSkipped(device)) {
            continue;
        }
        DFU_TRACE(kTag, kInfo, "Found first inactive device %p that wasn't skipped.\n", handle(device));
        return device;
    }
    return nullptr;
}

// The first bootloader not yet standing for a device, of the inactive device's product and unit
// (any unit when the device reports none), now stands for it.
void MainWidget::linkFreeBootloader(const DFU_DEVICE& device, const DFU_DEVICEINFO& info) {
    // A link whose value is null is free. Example: a device with pid 0x1234 and unit 0 takes the
    // first free bootloader of pid 0x1234 whatever its unit, while one with unit 7 needs a
    // bootloader of unit 7. At most one link is made per call.
    for (auto link = m_bootloaderLinks.begin(); link != m_bootloaderLinks.end(); ++link) {
        DFU_DEVICEINFO bootloader;
        if (link.value() || !readDeviceInfo(link.key(), bootloader) || bootloader.pid != info.pid ||
            (bootloader.unitId != info.unitId && info.unitId != 0)) {
            continue;
        }
        link.value() = device;
        DFU_TRACE(kTag, kInfo,
                  "Linking bootloader %p (pid:%#x, unitId:%#x) with inactive device %p (pid:%#x, unitId:%#x)\n",
                  handle(link.key()), bootloader.pid, bootloader.unitId, handle(device), info.pid, info.unitId);
        return;
    }
}

// Entries of m_removedDeviceMap are read through the core again; one that no longer reads cannot
// match.
bool MainWidget::hasRemovedBootloaderOf(const DFU_DEVICEINFO& info) const {
    for (const DFU_DEVICE& removed : m_removedDeviceMap.keys()) {
        DFU_DEVICEINFO removedInfo;
        if (readDeviceInfo(removed, removedInfo) && removedInfo.isBootloader &&
            main_widget_selection_detail::isSameUnit(removedInfo, info) &&
            removedInfo.transport == info.transport) {
            return true;
        }
    }
    return false;
}

// The device's turn ends here, and with it any wait for its update: the computer may sleep again.
void MainWidget::ResetCurrentDevice(bool recordOutcome) {
    // Dropped first, so sleep is allowed again even when there is no current device.
    m_sleepGuard.reset();
    if (!m_currentDevice) {
        // With no current device, the previous one, if any, still clears the units it updated from
        // the map.
        if (m_previousDevice) {
            DFU_TRACE(kTag, kInfo,
                      "Not resetting current device. It is already null. Probably got disconnected & removed. \n");
            removeUnitsOfUpdatedPreviousDevice();
        }
        return;
    }
    DFU_TRACE(kTag, kInfo, "Resetting current device %p\n", handle(m_currentDevice));
    DumpDevices();
    // Recorded before removal, because the outcome copies the current device's row out of
    // m_deviceMap.
    if (recordOutcome) {
        recordTurnOutcome();
    }
    m_deviceMap.remove(m_currentDevice);
    m_previousDevice = m_currentDevice;
    m_currentDevice = nullptr;
    DumpDevices();
}

void MainWidget::removeUnitsOfUpdatedPreviousDevice() {
    DFU_DEVICEINFO previous;
    // Nothing is purged for unit 0, or when the previous device is not among the updated ones.
    if (!readDeviceInfo(m_previousDevice, previous) || previous.unitId == 0 ||
        !isSimilarUpdatedDevice(m_previousDevice)) {
        return;
    }
    for (auto entry = m_deviceMap.begin(); entry != m_deviceMap.end();) {
        DFU_DEVICEINFO info;
        // Matches on unitId alone, whatever the pid.
        if (readDeviceInfo(entry.key(), info) && info.unitId == previous.unitId) {
            DFU_TRACE(kTag, kInfo,
                      "Removing device %p from device map, since a device with the same unitId:%#x already got "
                      "updated. \n",
                      handle(entry.key()), previous.unitId);
            entry = m_deviceMap.erase(entry);
        } else {
            ++entry;
        }
    }
}

void MainWidget::recordTurnOutcome() {
    // The power-cycle states cancel the core's update, a connection failure records a skip, a
    // declined update records a do-not-update, and any other state records nothing.
    switch (static_cast<AppState>(m_state.load())) {
    case AppStateTurnDeviceOnOff:
    case AppStateTurnDeviceOnOffWithTimeout:
        m_dfu->CancelDeviceUpdate(m_currentDevice);
        break;
    case AppStateDeviceConnectionFailure:
        recordFailedTurn();
        break;
    case AppStateSkipDeviceUpdateConfirmation:
        recordDeclinedTurn();
        break;
    default:
        break;
    }
}

void MainWidget::recordFailedTurn() {
    DFU_DEVICEINFO current;
    // Unreadable info records nothing.
    if (!readDeviceInfo(m_currentDevice, current)) {
        return;
    }
    // A bootloader-mode device is copied into the skipped map. Over BLE the first device-map entry
    // of its unit follows it, connected or not; since the current device is still in the map, it
    // can itself be that entry.
    if (current.isBootloader) {
        copyCurrentRowInto(m_skippedDeviceMap);
        if (current.transport == DFU_TRANSPORT_BLE) {
            moveFirstDeviceOfUnit(current, m_skippedDeviceMap, false);
        }
        return;
    }
    // An application-mode device is recorded only when its unit is non-zero and startDeviceDFU
    // marked an update started for that unit.
    if (current.unitId != 0 && m_deviceSessions.contains(current.unitId) &&
        m_deviceSessions.value(current.unitId).updateStarted) {
        m_skippedDeviceMap.insert(m_currentDevice, m_deviceMap.value(m_currentDevice));
    }
}

void MainWidget::recordDeclinedTurn() {
    copyCurrentRowInto(m_doNotUpdateDeviceMap);
    DFU_DEVICEINFO current;
    // Only a BLE bootloader also pulls its unit's first disconnected device-map entry into the
    // do-not-update map.
    if (readDeviceInfo(m_currentDevice, current) && current.isBootloader && current.transport == DFU_TRANSPORT_BLE) {
        moveFirstDeviceOfUnit(current, m_doNotUpdateDeviceMap, true);
    }
}

void MainWidget::copyCurrentRowInto(QMap<DFU_DEVICE, DeviceInfo>& target) {
    // The row comes from m_deviceMap, or else from m_removedDeviceMap; a device in neither is not
    // recorded.
    if (m_deviceMap.contains(m_currentDevice)) {
        target.insert(m_currentDevice, m_deviceMap.value(m_currentDevice));
    } else if (m_removedDeviceMap.contains(m_currentDevice)) {
        target.insert(m_currentDevice, m_removedDeviceMap.value(m_currentDevice));
    }
}

// A BLE bootloader and its application-mode device are one unit: the first device-map entry of the
// unit (only disconnected ones when asked) leaves with it.
void MainWidget::moveFirstDeviceOfUnit(const DFU_DEVICEINFO& unit, QMap<DFU_DEVICE, DeviceInfo>& target,
                                       bool disconnectedOnly) {
    for (auto entry = m_deviceMap.begin(); entry != m_deviceMap.end(); ++entry) {
        DFU_DEVICEINFO info;
        if (readDeviceInfo(entry.key(), info) && main_widget_selection_detail::isSameUnit(info, unit) &&
            !(disconnectedOnly && info.isConnected)) {
            target.insert(entry.key(), entry.value());
            // erase invalidates the iterator, and returning right after keeps it from being used.
            m_deviceMap.erase(entry);
            return;
        }
    }
}

void MainWidget::addToDfuRetryTracker(unsigned int id, Entity entity) {
    // Id 0 is never counted.
    if (id != 0) {
        ++m_dfuRetryTracker[retryKey(id, entity)];
    }
}

bool MainWidget::isDeviceDfuRetry(unsigned int id, Entity entity) {
    // True from the second recorded attempt on: two adds for one id and entity give a count of 2.
    return id != 0 && m_dfuRetryTracker[retryKey(id, entity)] > 1;
}

std::string MainWidget::retryKey(unsigned int id, Entity entity) {
    // The decimal id is followed by the decimal entity value with no separator: id 12 and entity 3
    // give "123".
    return std::to_string(id) + std::to_string(static_cast<unsigned>(entity));
}

void MainWidget::DumpDeviceInfo(const DFU_DEVICE& device) {
    DFU_DEVICEINFO info;
    // Unreadable info is traced as the reset record.
    readDeviceInfo(device, info);
    DFU_TRACE(kTag, kInfo, "Device %p, pid:%#x, unitId:%#x, transport:%d, FW:'%s', isConnected:%d, isBootloader:%d\n",
              handle(device), info.pid, info.unitId, info.transport,
              fieldText(info.fwVersion).toLatin1().constData(), info.isConnected, info.isBootloader);
}

void MainWidget::DumpDevices(const QList<DFU_DEVICE>& devices, const char* name) {
    DFU_TRACE(kTag, kInfo, "====== %s ======\n", name);
    for (const DFU_DEVICE& device : devices) {
        DumpDeviceInfo(device);
    }
}

void MainWidget::DumpDevices() {
    DFU_TRACE(kTag, kInfo, "Dumping device info:\n");
    // Receivers are dumped through DumpReceiverInfo, so their bootloader version shows too.
    DumpDevices(m_deviceMap.keys(), "m_deviceMap");
    DFU_TRACE(kTag, kInfo, "====== m_receiverMap ======\n");
    for (const DFU_DEVICE& receiver : m_receiverMap.keys()) {
        DumpReceiverInfo(receiver);
    }
    DumpDevices(m_skippedDeviceMap.keys(), "m_skippedDeviceMap");
    DumpDevices(m_doNotUpdateDeviceMap.keys(), "m_doNotUpdateDeviceMap");
    DumpDevices(m_removedDeviceMap.keys(), "m_removedDeviceMap");
    DFU_TRACE(kTag, kInfo, "Device dump complete.\n");
}
