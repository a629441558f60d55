#pragma once

#include <QJsonDocument>
#include <QString>
#include <string>

// Where the Ostra host keeps its user settings and its installation, and the reading of those
// settings. Nothing is kept but the installation folder; the settings file is read at each call.
class OstraHost {
public:
    // The host's user storage folder (UTF-8); empty when the user's data folder is unknown.
    static std::string currentUserStorageDirectory();
    // True for the Ostra host ids, "ostrad" and "ostral" (exact).
    static bool isOstraHost(const std::string& host);
    // "settings.json" in the user storage folder; empty with it.
    static std::string settingsFilePath();
    // The parsed settings; a null document when the file cannot be read, is larger or nests deeper than
    // a settings file may (platform/defaults/FileLimits.h), or does not parse.
    static QJsonDocument settingsJsonDocument();
    // The user's analytics consent in the settings file at path, kept as "analytics": {"enabled":
    // <bool>}; false with the reason in error when the file cannot be read or holds no such flag.
    static bool readConsent(const std::string& path, bool& consent, QString& error);
    // The host's installation folder (UTF-8), worked out once; empty when there is none.
    static std::string installationPath();
};
