/*
 * Locates the host's user storage and installation folders through the platform's data-folder
 * query, and reads the host's settings file from the user folder. Every path is built by below,
 * which gives an empty string when the queried base is empty, so settingsFilePath and read pass
 * emptiness along instead of touching a relative path. settingsJsonDocument logs and returns a
 * null document on a missing or unparsable file, while readConsent reports the reason through its
 * error argument. Only installationPath keeps its result; every other call queries and reads
 * afresh.
 */
#include "app/OstraHost.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <filesystem>
#include <optional>

#include "app/CommandLineParser.h"
#include "app/logging/xLog.h"
#include "kestr/util/src/platform.h"
#include "platform/defaults/SettingsFile.h"

namespace ostra_host_detail {

constexpr const char* kTag = "Untagged";
// Trace levels for DFU_TRACE: kError for a file that reads but does not parse, kInfo for one that
// cannot be opened.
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
    // std::filesystem::path("") / relative is just relative, resolved later against the working
    // directory, so an empty base is turned back here.
    if (base.empty()) {
        return {};
    }
    // The / operator adds the separator: a base "/u" and "settings.json" give "/u/settings.json".
    return (std::filesystem::path(base) / relative).string();
}

// The settings file's content; none when it is missing or damaged (not a regular file, unreadable, too
// large or too deeply nested to be settings: told as such).
std::optional<std::string> read(const std::string& path) {
    // An empty path, from an unknown user folder, gives none without asking the platform reader.
    return path.empty() ? std::nullopt : platform::read_json_file(path);
}

QByteArray bytes(const std::string& content) {
    // Built from data and size rather than a C string, so a NUL byte inside the file does not cut
    // the content short.
    return QByteArray(content.data(), static_cast<int>(content.size()));
}

} // namespace ostra_host_detail

std::string OstraHost::currentUserStorageDirectory() {
    return ostra_host_detail::below(
        kestr::util::platform::query_directory(ostra_host_detail::kApplicationSupportDirectory,
                                               ostra_host_detail::kUserDomain),
        ostra_host_detail::kUserStorageFolder);
}

bool OstraHost::isOstraHost(const std::string& host) {
    const QString id = QString::fromStdString(host);
    return id == kHostOstraDark || id == kHostOstraLight;
}

std::string OstraHost::settingsFilePath() {
    return ostra_host_detail::below(currentUserStorageDirectory(), ostra_host_detail::kSettingsFile);
}

QJsonDocument OstraHost::settingsJsonDocument() {
    const std::string path = settingsFilePath();
    // Converted once, for the trace messages, which take a C string in the local 8-bit encoding.
    const QByteArray localPath = QString::fromStdString(path).toLocal8Bit();
    const std::optional<std::string> content = ostra_host_detail::read(path);
    if (!content) {
        DFU_TRACE(ostra_host_detail::kTag, ostra_host_detail::kInfo,
                  "Cannot open Panora+ settings file: %s.\n", localPath.constData());
        return {};
    }
    // Without a QJsonParseError the only sign of a failed parse is a null document; it is logged
    // but still returned, the same result a missing file gives.
    QJsonDocument document = QJsonDocument::fromJson(ostra_host_detail::bytes(*content));
    if (document.isNull()) {
        DFU_TRACE(ostra_host_detail::kTag, ostra_host_detail::kError,
                  "Failed to parse Panora+ settings file: %s.\n", localPath.constData());
    }
    return document;
}

// The path comes from the caller, not from settingsFilePath; consent is left untouched on every
// false return.
bool OstraHost::readConsent(const std::string& path, bool& consent, QString& error) {
    const std::optional<std::string> content = ostra_host_detail::read(path);
    if (!content) {
        error = QStringLiteral("the file cannot be read");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(ostra_host_detail::bytes(*content), &parseError);
    // Tested through the error code rather than isNull so that the parser's own message can be
    // handed back.
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return false;
    }
    // A missing key, a non-object value or a non-object document each yields an empty object,
    // whose lookup is undefined, so every shape but a boolean ends in the one check below:
    // {"analytics": {"enabled": "yes"}} returns false.
    const QJsonValue value = document.object()
                                 .value(ostra_host_detail::kConsentKey)
                                 .toObject()
                                 .value(ostra_host_detail::kConsentMember);
    if (!value.isBool()) {
        error = QStringLiteral("%1.%2 is missing or not a boolean")
                    .arg(ostra_host_detail::kConsentKey, ostra_host_detail::kConsentMember);
        return false;
    }
    consent = value.toBool();
    return true;
}

std::string OstraHost::installationPath() {
    // A function-local static: the folder is queried on the first call only, and later calls
    // return that same string even when the folder appears or moves afterwards.
    static const std::string path = ostra_host_detail::below(
        kestr::util::platform::query_directory(ostra_host_detail::kApplicationSupportDirectory,
                                               ostra_host_detail::kLocalDomain),
        ostra_host_detail::kInstallationFolder);
    return path;
}
