/*
 * Installs a desktop entry and an icon for the program in the user's data folder. The program's
 * path is turned into a quoted Exec value, and the embedded icon is read. The icon file is written
 * first and the entry only after it. Each write goes through QSaveFile, so a failed write leaves
 * any earlier file in place.
 */
#include "app/DesktopEntry.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <string>

#include "app/ApplicationIdentity.h"
#include "app/logging/xLog.h"
#include "platform/folders/UserFolders.h"

namespace fs = std::filesystem;

namespace desktop_entry_detail {

constexpr const char* kTag = "platform";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;
// Both folders are relative to the user data folder.
constexpr const char* kEntriesFolder = "applications";
constexpr const char* kIconsFolder = "icons/hicolor/256x256/apps";

// %1, %2 and %3 are filled by QString::arg with the display name, the Exec value and the
// application id, which also names the icon.
constexpr const char* kEntry = "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=%1\n"
                               "GenericName=Firmware updater\n"
                               "Comment=Brings Kestrane devices and receivers up to their newest firmware\n"
                               "Keywords=Quillmere;Kestrane;firmware;update;\n"
                               "Exec=%2\n"
                               "Icon=%3\n"
                               "Terminal=false\n"
                               "Categories=Utility;\n";

// The program's path as the entry's Exec value: quoted, with the quoting rule's escapes and then
// the string escape of each backslash; a percent sign would start a field code. A path holding a
// control character cannot be written and is refused (empty result).
QString execValue(const fs::path& executable) {
    QString value = QStringLiteral("\"");
    for (const QChar c : QString::fromStdString(executable.string())) {
        // Control characters, including newline, and DEL end the loop with an empty value, which
        // the caller treats as a refusal.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return {};
        }
        // Example: /opt/a$b is written into the file as Exec="/opt/a\\$b". The quoting rule adds
        // one backslash, and the string escape then doubles it.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
            value += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\\')) {
            // A backslash gets three more, so one backslash in the path appears as four in the
            // file.
            value += QLatin1String("\\\\\\");
        } else if (c == QLatin1Char('%')) {
            // Example: /home/a%b becomes "/home/a%%b".
            value += QLatin1Char('%');
        }
        value += c;
    }
    return value + QLatin1Char('"');
}

// The folders are created first. QSaveFile writes to a temporary file and only commit() moves it
// into place.
bool writeFile(const fs::path& file, const QByteArray& bytes) {
    if (!platform::create_folders(file.parent_path())) {
        DFU_TRACE(kTag, kError, "Cannot create the folder of %s", file.c_str());
        return false;
    }
    QSaveFile out(QString::fromStdString(file.string()));
    // A short write counts as a failure. An uncommitted QSaveFile is discarded, so the target file
    // stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        DFU_TRACE(kTag, kError, "Cannot write %s: %s", file.c_str(), qPrintable(out.errorString()));
        return false;
    }
    return true;
}

} // namespace desktop_entry_detail

bool install_desktop_entry(const fs::path& executable) {
    // Linked from an archive, the embedded icon registers only when named.
    Q_INIT_RESOURCE(page_images);
    const fs::path data = platform::user_folder(platform::UserFolder::ApplicationSupport);
    const QString exec = desktop_entry_detail::execValue(executable);
    // An empty data folder or a refused path returns before any file is touched.
    if (data.empty() || exec.isEmpty()) {
        DFU_TRACE(desktop_entry_detail::kTag, desktop_entry_detail::kError,
                  "No desktop entry is written for %s", executable.c_str());
        return false;
    }
    QFile icon(QString::fromLatin1(kApplicationIconResource));
    // If the icon cannot be read, nothing is written and no trace is logged.
    if (!icon.open(QIODevice::ReadOnly)) {
        return false;
    }
    const fs::path entryFile =
        data / desktop_entry_detail::kEntriesFolder / (std::string(kApplicationId) + ".desktop");
    const QString entry =
        QString::fromLatin1(desktop_entry_detail::kEntry)
            .arg(QString::fromLatin1(kApplicationDisplayName), exec, QString::fromLatin1(kApplicationId));
    // Short-circuit order: the entry is written only once its icon is in place.
    if (!desktop_entry_detail::writeFile(data / desktop_entry_detail::kIconsFolder / kApplicationIconFile,
                                         icon.readAll()) ||
        !desktop_entry_detail::writeFile(entryFile, entry.toUtf8())) {
        return false;
    }
    DFU_TRACE(desktop_entry_detail::kTag, desktop_entry_detail::kInfo, "Desktop entry written to %s",
              entryFile.c_str());
    return true;
}
