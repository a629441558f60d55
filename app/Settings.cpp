#include "app/Settings.h"

#include <QDir>
#include <QSettings>
#include <filesystem>
#include <system_error>

#include "app/ExecutableFolder.h"
#include "app/logging/xLog.h"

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
    const QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromLatin1(g_host_key));
    if (value.isValid() && value.canConvert<QString>()) {
        m_host = value.toString();
        DFU_TRACE(settings_detail::kTag, settings_detail::kInfo, "Host: %s\n", m_host.toUtf8().constData());
    }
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
