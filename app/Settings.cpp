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

// Qt decodes a value that starts with '@', once its escapes are undone, as a serialised value of
// any type, recursively and on its own stack: a deeply nested one overruns it, and a picture type
// needs a GUI. A host is plain text, so no line that could hold such a value is handed to Qt. A
// line left out that names the host is told.
std::string plainLines(const std::string& text, bool& hostLeftOut) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(begin, end - begin);
        if (line.find_first_of("@\\") == std::string::npos) {
            kept += line;
            kept += '\n';
        } else {
            const std::size_t equals = line.find('=');
            QString key = QString::fromStdString(line.substr(0, equals)).trimmed();
            hostLeftOut = hostLeftOut || (equals != std::string::npos && key == QLatin1String(g_host_key));
        }
        begin = end + 1;
    }
    return kept;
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
    bool hostLeftOut = false;
    const std::string plain = settings_detail::plainLines(*content, hostLeftOut);
    if (hostLeftOut) {
        platform::DamagedFiles::instance().report(
            file, std::string("the value of \"") + g_host_key + "\" is escaped or serialised, not a plain string");
        return;
    }
    QTemporaryFile copy;
    if (!copy.open() ||
        copy.write(plain.data(), static_cast<qint64>(plain.size())) != static_cast<qint64>(plain.size()) ||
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
