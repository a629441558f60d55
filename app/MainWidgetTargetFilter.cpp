// The device a host application names with the target option: only it takes part in the run.

#include <QStringList>

#include "app/MainWidget.h"

namespace main_widget_target_filter_detail {

// Reads a target value as the host wrote it: hexadecimal, 0 when it does not read.
std::uint32_t targetNumber(const QString& value) {
    return static_cast<std::uint32_t>(value.toInt(nullptr, 16));
}

// The three values of a target. The serial is kept with the others but decides nothing.
struct TargetFilter {
    QString pid;
    QString unitId;
    QString serial;

    bool operator()(DFU_DEVICEINFO info) const {
        if (info.pid == 0 || pid.isEmpty()) {
            return false;
        }
        const bool samePid = info.pid == targetNumber(pid);
        if (info.unitId != 0 && !unitId.isEmpty()) {
            return samePid && info.unitId == targetNumber(unitId);
        }
        return samePid;
    }
};

} // namespace main_widget_target_filter_detail

void MainWidget::setDeviceFilter(const QString& target) {
    if (target.isEmpty()) {
        return;
    }
    main_widget_target_filter_detail::TargetFilter filter;
    for (const QString& piece : target.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        const QString value = piece.mid(piece.indexOf(kArgTargetValueSeparator) + 1);
        // "PID" first: it is also part of longer keys and values.
        if (piece.contains(kArgTargetPID)) {
            filter.pid = value;
        } else if (piece.contains(kArgTargetUnitId)) {
            filter.unitId = value;
        } else if (piece.contains(kArgTargetSerial)) {
            filter.serial = value;
        }
    }
    if (!filter.pid.isEmpty() || !filter.unitId.isEmpty() || !filter.serial.isEmpty()) {
        m_deviceFilter = filter;
    }
}

bool MainWidget::canProcessDevice(DFU_DEVICEINFO info) const {
    return !m_deviceFilter || m_deviceFilter(info);
}
