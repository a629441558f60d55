// Which catalogue rows fit a receiver, whether it needs an update, and which receiver is offered.

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"

using namespace main_widget_records;

namespace main_widget_receivers_detail {

// Decides which catalogue receiver rows fit a connected receiver and whether any of them calls for
// an update. isReceiverUpdateable reads the receiver's info and version, looks up its bootloader
// entity by the "BL" prefix through getFwEntityByPrefix, rebuilds the receiver's rows in
// m_receiverMap, and asks doesDeviceRequireFwUpdate about each row's firmware.
// findUpdateableReceiver re-runs this for the map's first key, and DumpReceiverInfo traces the
// same records.
const QString kBootloaderPrefix = QStringLiteral("BL");

// A bootloader-mode receiver matches on the row's bootloader pid alone; otherwise pid and major
// version must both agree, so a receiver at 3.x fits only rows whose fw.major is 3.
bool fitsReceiver(const ReceiverInfo& row, const DFU_DEVICEINFO& info, unsigned major) {
    if (info.isBootloader) {
        return row.bootloaderPid == info.pid;
    }
    return row.pid == info.pid && row.fw.major == major;
}

// "<prefix>_<version>_<build>", each number as at least three lower-case hexadecimal digits.
QString bootloaderText(const DFU_FWINFO& entity) {
    return QStringLiteral("%1_%2_%3")
        .arg(fieldText(entity.prefix))
        .arg(entity.version, 3, 16, QLatin1Char('0'))
        .arg(entity.build, 3, 16, QLatin1Char('0'));
}

} // namespace main_widget_receivers_detail

// The first entity whose prefix text matches wins, and an index the core fails to read is passed
// over. The result is false, with entity untouched, when no entity matches or when the info cannot
// be read or lists no entities.
bool MainWidget::getFwEntityByPrefix(const DFU_DEVICE& device, const QString& prefix, DFU_FWINFO& entity) {
    DFU_DEVICEINFO info;
    if (!readDeviceInfo(device, info) || info.fwEntityCount == 0) {
        return false;
    }
    for (std::uint32_t index = 0; index < info.fwEntityCount; ++index) {
        DFU_FWINFO candidate{};
        if (m_dfu->GetFwInfo(device, static_cast<int>(index), &candidate) == DFU_STATUS_OK &&
            fieldText(candidate.prefix) == prefix) {
            entity = candidate;
            return true;
        }
    }
    return false;
}

bool MainWidget::isReceiverUpdateable(const DFU_DEVICE& receiver) {
    DFU_TRACE(kTag, kInfo, "Checking receiver FW, device %p ...\n", handle(receiver));
    DFU_DEVICEINFO info;
    FirmwareVersion version;
    if (!readDeviceInfoOrTrace(receiver, info) || !readVersionOrTrace(receiver, info, version)) {
        return false;
    }
    // Without a bootloader entity no row is known to be the receiver's own: every fitting row stays.
    DFU_FWINFO bootloader{};
    const bool hasBootloader =
        getFwEntityByPrefix(receiver, main_widget_receivers_detail::kBootloaderPrefix, bootloader);

    // Rows from an earlier check are dropped first.
    m_receiverMap.remove(receiver);
    bool required = false;
    for (const ReceiverInfo& row : m_supportedDevices->getSupportedReceivers()) {
        if (!main_widget_receivers_detail::fitsReceiver(row, info, version.major)) {
            continue;
        }
        // The row whose bootloader minor equals the receiver's bootloader entity version is taken
        // as its own: earlier rows are dropped, only this row decides, and the search stops.
        // Example: rows A then B fit and B matches, so B alone remains.
        if (hasBootloader && row.bootloaderFw.minor == bootloader.version) {
            m_receiverMap.remove(receiver);
            m_receiverMap.insert(receiver, row);
            required = doesDeviceRequireFwUpdate(receiver, row.fw);
            break;
        }
        m_receiverMap.insert(receiver, row);
        required = doesDeviceRequireFwUpdate(receiver, row.fw) || required;
    }
    if (required) {
        DFU_TRACE(kTag, kInfo, "Receiver %p requires FW update. Matching FW list:\n", handle(receiver));
        for (const ReceiverInfo& row : m_receiverMap.values(receiver)) {
            DFU_TRACE(kTag, kInfo, "    %s\n", row.fwPath.c_str());
        }
    } else {
        DFU_TRACE(kTag, kInfo, "Receiver %p is up to date.\n", handle(receiver));
    }
    return required;
}

DFU_DEVICE MainWidget::findUpdateableReceiver() {
    if (m_receiverMap.isEmpty()) {
        DFU_TRACE(kTag, kInfo, "Error: receiver map empty\n");
        return nullptr;
    }
    // The smallest handle in map order is checked again, which rebuilds its rows first.
    const DFU_DEVICE first = m_receiverMap.firstKey();
    return isReceiverUpdateable(first) ? first : nullptr;
}

void MainWidget::DumpReceiverInfo(const DFU_DEVICE& receiver) {
    DFU_DEVICEINFO info;
    readDeviceInfo(receiver, info);
    DFU_FWINFO bootloader{};
    QString bootloaderVersion;
    if (getFwEntityByPrefix(receiver, main_widget_receivers_detail::kBootloaderPrefix, bootloader)) {
        bootloaderVersion = main_widget_receivers_detail::bootloaderText(bootloader);
    } else {
        DFU_TRACE(kTag, kError, "Failed to get receiver FW info for receiver %#x.\n", info.pid);
    }
    DFU_TRACE(kTag, kInfo, "Receiver %p, pid:%#x, unitId:%#x, FW:'%s', BOT FW:'%s', isBootloader:%d\n",
              handle(receiver), info.pid, info.unitId, fieldText(info.fwVersion).toLatin1().constData(),
              bootloaderVersion.toLatin1().constData(), info.isBootloader);
}
