#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/ExecutableFolder.h"
#include "app/logging/xLog.h"
#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/SettingsFile.h"

const char* const g_setting_config_file = "settings.ini";
const char* const g_host_key = "host";

namespace settings_detail {

constexpr const char* kTag = "Untagged";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

bool exists(const QString& path) {
    std::error_code error;
    return std::filesystem::exists(path.toStdString(), error) && !error;
}

QString settingsPathIn(const QString& folder) {
    return folder + QDir::separator() + QString::fromLatin1(g_setting_config_file);
}

} // namespace settings_detail

Settings::Settings() {
    readSettings();
}

void Settings::readSettings() {
    const QString path =
        settings_detail::settingsPathIn(QString::fromStdString(ExecutableFolder::get().string()));
    if (!settings_detail::exists(path)) {
        DFU_TRACE(settings_detail::kTag, settings_detail::kError, "Settings file %s is absent\n",
                  path.toUtf8().constData());
        return;
    }
    // Read as every start-up file is, without waiting on a FIFO and within the size limit. QSettings
    // opens the path it is given itself, so it parses a private copy of what was read.
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const std::optional<std::string> content = platform::read_regular_file(file);
    if (!content) {
        return;
    }
    QTemporaryFile copy;
    if (!copy.open() ||
        copy.write(content->data(), static_cast<qint64>(content->size())) !=
            static_cast<qint64>(content->size()) ||
        !copy.flush()) {
        DFU_TRACE(settings_detail::kTag, settings_detail::kError, "Settings file %s cannot be parsed: %s\n",
                  path.toUtf8().constData(), copy.errorString().toUtf8().constData());
        return;
    }
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromLatin1(g_host_key));
    if (!value.isValid()) {
        return;
    }
    // A host is a string; a value serialised as some other type is no host at all.
    if (value.userType() != QMetaType::QString) {
        platform::DamagedFiles::instance().report(
            file, std::string("the value of \"") + g_host_key + "\" is a " +
                      (value.typeName() != nullptr ? value.typeName() : "value") + ", not a string");
        return;
    }
    m_host = value.toString();
    DFU_TRACE(settings_detail::kTag, settings_detail::kInfo, "Host: %s\n", m_host.toUtf8().constData());
}

void Settings::write_settings(const QString& folder, const QString& host) {
    if (!settings_detail::exists(folder)) {
        DFU_TRACE(settings_detail::kTag, settings_detail::kError, "Installed directory %s is absent\n",
                  folder.toUtf8().constData());
        return;
    }
    // QSettings writes the file through a temporary sibling renamed into place.
    QSettings settings(settings_detail::settingsPathIn(folder), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(g_host_key), host);
    settings.sync();
}
