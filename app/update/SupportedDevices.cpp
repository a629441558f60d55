#include "app/update/SupportedDevices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

constexpr int kMostLinks = 40; // as the kernel follows

QString system_reason(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

// /dev/stdout, /dev/fd/N and their kind lead through /proc to whatever a descriptor holds, even a
// regular file, which is then written as it is: a sibling would take the path from the open file.
bool leads_through_proc(const QString& path) {
    QFileInfo step(path);
    for (int links = 0; links <= kMostLinks; ++links) {
        if (QFileInfo(step.absolutePath()).canonicalFilePath().startsWith(QLatin1String("/proc/"))) {
            return true;
        }
        if (!step.isSymLink()) {
            return false;
        }
        step.setFile(step.symLinkTarget());
    }
    return false;
}

// Where the report goes. A regular file, or a new one, is written to a temporary sibling that takes
// its place only once whole: a failed write (a full disk) keeps the report that was there and leaves
// nothing behind. Anything else (a pipe, a terminal, a device, a descriptor) is written directly, as
// a sibling would replace the node itself. The bytes go to the descriptor, not through Qt's buffer,
// which loses the reason of a write that stops part-way and would even commit the part.
class ReportFile {
public:
    explicit ReportFile(const QString& path) : m_path(path) {}

    bool open() {
        struct stat info {};
        const QByteArray path = QFile::encodeName(m_path);
        const bool exists = ::stat(path.constData(), &info) == 0;
        if (exists && (!S_ISREG(info.st_mode) || leads_through_proc(m_path))) {
            m_file = std::make_unique<QFile>(m_path);
        } else if (exists && ::access(path.constData(), W_OK) != 0) {
            // Qt's own words for this case name no system reason.
            m_reason = system_reason(errno);
            return false;
        } else {
            auto replacement = std::make_unique<QSaveFile>(m_path);
            // A report in a folder the user may not write in is still written, in place.
            replacement->setDirectWriteFallback(true);
            m_file = std::move(replacement);
        }
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_reason = m_file->errorString();
            return false;
        }
        return true;
    }

    // The whole of `bytes`, or false with the system's reason.
    bool write(const QByteArray& bytes) {
        const char* data = bytes.constData();
        for (auto left = static_cast<std::size_t>(bytes.size()); left > 0 && m_reason.isEmpty();) {
            const ssize_t written = ::write(m_file->handle(), data, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                m_reason = system_reason(written < 0 ? errno : ENOSPC);
            } else {
                data += written;
                left -= static_cast<std::size_t>(written);
            }
        }
        return m_reason.isEmpty();
    }

    // Puts the report in place; false, with the old file untouched, when anything failed.
    bool finish() {
        auto* const replacement = qobject_cast<QSaveFile*>(m_file.get());
        if (replacement == nullptr) {
            m_file->close();
            if (m_reason.isEmpty() && m_file->error() != QFileDevice::NoError) {
                m_reason = m_file->errorString();
            }
            return m_reason.isEmpty();
        }
        // QSaveFile ignores a failing sync, where a full disk may show only now.
        if (m_reason.isEmpty() && ::fsync(replacement->handle()) != 0) {
            m_reason = system_reason(errno);
        }
        if (!m_reason.isEmpty()) {
            replacement->cancelWriting();
            return false; // the temporary sibling goes with the object
        }
        if (!replacement->commit()) {
            m_reason = replacement->errorString();
        }
        return m_reason.isEmpty();
    }

    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    const QString m_path;
    std::unique_ptr<QFileDevice> m_file; // a QSaveFile, or a QFile written directly
    QString m_reason;
};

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
    supported_devices_detail::ReportFile report(QString::fromStdString(checksumFile));
    if (!report.open()) {
        supported_devices_detail::tell_failure(QStringLiteral("Failed to create checksum file \"%1\". Reason: %2")
                                                   .arg(report.path(), report.reason()));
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

    for (const QString* part : {&header, &deviceLines, &receiverLines, &summary}) {
        if (!report.write(part->toUtf8())) {
            break;
        }
    }
    if (!report.finish()) {
        supported_devices_detail::tell_failure(QStringLiteral("Failed to write checksum file \"%1\". Reason: %2")
                                                   .arg(report.path(), report.reason()));
        return false;
    }
    if (devices.failed > 0 || receivers.failed > 0) {
        supported_devices_detail::tell_failure(
            QStringLiteral("FW resource verification failed. See checksum file for details: %1").arg(report.path()));
        return false;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "FW resource verification passed. Created checksum file: %s\n", checksumFile.c_str());
    return true;
}
