#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/ExecutableFolder.h"
#include "app/logging/xLog.h"
#include "devio/Source/Hex.h"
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

// A line as Qt's INI reader cuts the file, so that lines are kept or left out whole. A line starts
// past blanks and line breaks, and ends at a line break or ';' outside double quotes; a backslash
// takes the next character into the line, a line break too (and CR LF as one). A ';' that starts a
// line makes the rest of it a comment.
struct IniLine {
    std::string_view text;
    std::size_t equals = std::string_view::npos; // the first '=' outside quotes and not escaped
};

// The line at `at`, which moves past it; none at the end of the text.
std::optional<IniLine> nextIniLine(std::string_view text, std::size_t& at) {
    constexpr const char* kBlanks = " \t\r\n";
    at = text.find_first_not_of(kBlanks, at);
    while (at != std::string_view::npos && text[at] == ';') {
        at = text.find_first_not_of(kBlanks, text.find_first_of("\r\n", at));
    }
    if (at == std::string_view::npos) {
        at = text.size();
        return std::nullopt;
    }
    const std::size_t begin = at;
    IniLine line;
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\' && at + 1 < text.size()) {
            ++at;
            const std::string_view pair = text.substr(at, 2);
            at += pair == "\r\n" || pair == "\n\r" ? 1 : 0;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '=' && !quoted && line.equals == std::string_view::npos) {
            line.equals = at - begin;
        } else if ((c == '\n' || c == '\r' || c == ';') && !quoted) {
            break;
        }
    }
    line.text = text.substr(begin, at - begin);
    return line;
}

// The character that `digits` hex digits at `at` stand for; none when there are not that many.
std::optional<char16_t> hexCharacter(std::string_view text, std::size_t at, std::size_t digits) {
    if (text.size() - at < digits) {
        return std::nullopt;
    }
    char16_t unit = 0;
    for (const char c : text.substr(at, digits)) {
        const int digit = devio::hexValue(static_cast<unsigned char>(c));
        if (digit < 0) {
            return std::nullopt;
        }
        unit = static_cast<char16_t>(unit * 16 + digit);
    }
    return unit;
}

// The key of a line as Qt reads it: trailing blanks go, "%XX" and "%UXXXX" in hex stand for a
// character, a backslash for '/', and every other byte for the Latin-1 character.
QString iniKey(const IniLine& line) {
    std::string_view raw = line.text.substr(0, line.equals);
    raw = raw.substr(0, raw.find_last_not_of(" \t") + 1);
    QString key;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] == '%') {
            const bool wide = at + 1 < raw.size() && raw[at + 1] == 'U';
            const std::size_t digitsAt = at + (wide ? 2 : 1);
            const std::size_t digits = wide ? 4 : 2;
            if (const std::optional<char16_t> escaped = hexCharacter(raw, digitsAt, digits)) {
                key += QChar(*escaped);
                at = digitsAt + digits - 1;
                continue;
            }
        }
        key += raw[at] == '\\' ? QLatin1Char('/') : QLatin1Char(raw[at]);
    }
    return key;
}

// Qt takes the keys under a section named "General" in any case, blanks around it, as top-level
// keys: the host among them. The name ends at the first ']', or with the line.
bool opensTopLevel(std::string_view header) {
    constexpr std::string_view kGeneral = "general";
    constexpr const char* kBlanks = " \t\n\v\f\r";
    std::string_view name = header.substr(1, header.find(']') - 1);
    const std::size_t first = name.find_first_not_of(kBlanks);
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    name = name.substr(0, name.find_last_not_of(kBlanks) + 1);
    return name.size() == kGeneral.size() &&
           std::equal(name.begin(), name.end(), kGeneral.begin(),
                      [](char a, char b) { return static_cast<char>(a | 0x20) == b; });
}

// Qt decodes a value that starts with '@', once its escapes are undone, as a serialised value of
// any type, recursively and on its own stack: a deeply nested one overruns it, and a picture type
// needs a GUI. A host is plain text, so no line that could hold such a value is handed to Qt. A
// line left out that Qt would read as the top-level host is told.
std::string plainLines(const std::string& text, bool& hostLeftOut) {
    std::string kept;
    bool topLevel = true;
    std::size_t at = 0;
    while (const std::optional<IniLine> line = nextIniLine(text, at)) {
        const bool plain = line->text.find_first_of("@\\") == std::string_view::npos;
        if (line->text.front() == '[') {
            // A section left out is handed on as one of the same kind: the lines after it stay out of
            // the one before it.
            topLevel = opensTopLevel(line->text);
            kept += plain ? line->text : std::string_view(topLevel ? "[General]" : "[left out]");
        } else if (plain) {
            kept += line->text;
        } else if (topLevel && line->equals != std::string_view::npos &&
                   iniKey(*line) == QLatin1String(g_host_key)) {
            hostLeftOut = true;
        }
        // A line that runs to the end of the text inside quotes takes no line break that was not there.
        if (at < text.size()) {
            kept += '\n';
        }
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
