#include "app/OstraHost.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <filesystem>

#include "app/CommandLineParser.h"
#include "app/logging/xLog.h"
#include "kestr/util/src/platform.h"

namespace {

constexpr const char* kTag = "Untagged";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

// The macOS search-path kind and domains of the data folders.
constexpr unsigned long kApplicationSupportDirectory = 14;
constexpr unsigned long kUserDomain = 1;
constexpr unsigned long kLocalDomain = 2;

constexpr const char* kUserStorageFolder = "KestrPanoraPlus";
constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kInstallationFolder = "Kestrane.localized/KestrPanoraPlus";
constexpr const char* kConsentKey = "analytics";
constexpr const char* kConsentMember = "enabled";

// A folder below `base`, or empty when the base is unknown: never a folder relative to wherever
// the process runs, nor one at the root.
std::string below(const std::string& base, const char* relative) {
    if (base.empty()) {
        return {};
    }
    return (std::filesystem::path(base) / relative).string();
}

} // namespace

std::string OstraHost::currentUserStorageDirectory() {
    return below(kestr::util::platform::query_directory(kApplicationSupportDirectory, kUserDomain),
                 kUserStorageFolder);
}

bool OstraHost::isOstraHost(const std::string& host) {
    const QString id = QString::fromStdString(host);
    return id == kHostOstraDark || id == kHostOstraLight;
}

std::string OstraHost::settingsFilePath() {
    return below(currentUserStorageDirectory(), kSettingsFile);
}

QJsonDocument OstraHost::settingsJsonDocument() {
    const std::string path = settingsFilePath();
    const QByteArray localPath = QString::fromStdString(path).toLocal8Bit();
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly)) {
        DFU_TRACE(kTag, kInfo, "Cannot open Panora+ settings file: %s.\n", localPath.constData());
        return {};
    }
    QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isNull()) {
        DFU_TRACE(kTag, kError, "Failed to parse Panora+ settings file: %s.\n", localPath.constData());
    }
    return document;
}

bool OstraHost::readConsent(const std::string& path, bool& consent, QString& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return false;
    }
    const QJsonValue value = document.object().value(kConsentKey).toObject().value(kConsentMember);
    if (!value.isBool()) {
        error = QStringLiteral("%1.%2 is missing or not a boolean").arg(kConsentKey, kConsentMember);
        return false;
    }
    consent = value.toBool();
    return true;
}

std::string OstraHost::installationPath() {
    static const std::string path =
        below(kestr::util::platform::query_directory(kApplicationSupportDirectory, kLocalDomain),
              kInstallationFolder);
    return path;
}
