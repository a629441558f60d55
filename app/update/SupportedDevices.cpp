#include "app/update/SupportedDevices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdio>

#include "app/logging/xLog.h"
#include "app/update/UpdateTrace.h"
#include "kestr/util/src/crypto.h"

namespace supported_devices_detail {

struct Tally {
    int passed = 0;
    int failed = 0;
};

// One report line: the digest of the resource, two blanks, its path; no digest when it cannot be read.
QString checksum_line(const std::string& path, Tally& tally) {
    QFile resource(QString::fromStdString(path));
    std::string digest;
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray content = resource.readAll();
        digest = kestr::util::crypto::sha256(std::string(content.constData(), static_cast<std::size_t>(content.size())));
        ++tally.passed;
    } else {
        ++tally.failed;
    }
    return QString("%1  %2").arg(QString::fromStdString(digest), QString::fromStdString(path)) + "\n";
}

void add_line(QString& text, const std::string& path, Tally& tally) {
    if (!path.empty()) {
        text += checksum_line(path, tally);
    }
}

// Each part of the report goes out as one write; false when the write fell short.
bool write_part(QFile& file, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

// The check is asked for on a command line, which learns of a failure from the status alone
// otherwise: the failure is told there in one line, as well as in the trace log.
void tell_failure(const QString& why) {
    const QString name = QCoreApplication::applicationName();
    const QString line = (name.isEmpty() ? QString() : name + QStringLiteral(": ")) + why + QLatin1Char('\n');
    std::fputs(qPrintable(line), stderr);
    DFU_TRACE(update_trace::kTag, update_trace::kError, "%s", qPrintable(why + QLatin1Char('\n')));
}

} // namespace supported_devices_detail

SupportedDevices::SupportedDevices() : SupportedDevices(g_productionDevices, g_productionReceivers) {}

SupportedDevices::SupportedDevices(const std::vector<DeviceInfo>& devices, const std::vector<ReceiverInfo>& receivers)
    : m_devices(completed_device_rows(devices)), m_receivers(completed_receiver_rows(receivers)) {}

bool SupportedDevices::verifyResources(const std::string& appVersion, const std::string& checksumFile) const {
    QFile report(QString::fromStdString(checksumFile));
    if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        supported_devices_detail::tell_failure(QStringLiteral("Failed to create checksum file \"%1\". Reason: %2")
                                                   .arg(report.fileName(), report.errorString()));
        return false;
    }
    supported_devices_detail::Tally devices;
    supported_devices_detail::Tally receivers;
    QString header;
    header += QString("# App version: %1\n").arg(QString::fromStdString(appVersion));
    header += QString("# Supported devices count: %1\n").arg(m_devices.size());
    header += QString("# Supported receivers count: %1\n").arg(m_receivers.size());
    QString deviceLines;
    for (const auto& row : m_devices) {
        supported_devices_detail::add_line(deviceLines, row.mainFwPath, devices);
        supported_devices_detail::add_line(deviceLines, row.softDeviceFwPath, devices);
    }
    QString receiverLines;
    for (const auto& row : m_receivers) {
        supported_devices_detail::add_line(receiverLines, row.fwPath, receivers);
        supported_devices_detail::add_line(receiverLines, row.signaturePath, receivers);
        supported_devices_detail::add_line(receiverLines, row.softDeviceFwPath, receivers);
    }
    QString summary;
    summary += QString("# Number of device FW passed: %1, failed: %2\n").arg(devices.passed).arg(devices.failed);
    summary += QString("# Number of receiver FW passed: %1, failed: %2\n").arg(receivers.passed).arg(receivers.failed);

    bool written = true;
    for (const QString* part : {&header, &deviceLines, &receiverLines, &summary}) {
        written = supported_devices_detail::write_part(report, *part) && written;
    }
    report.close();
    if (!written || report.error() != QFileDevice::NoError) {
        supported_devices_detail::tell_failure(QStringLiteral("Failed to write checksum file \"%1\". Reason: %2")
                                                   .arg(report.fileName(), report.errorString()));
        return false;
    }
    if (devices.failed > 0 || receivers.failed > 0) {
        supported_devices_detail::tell_failure(
            QStringLiteral("FW resource verification failed. See checksum file for details: %1").arg(report.fileName()));
        return false;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "FW resource verification passed. Created checksum file: %s\n", checksumFile.c_str());
    return true;
}
