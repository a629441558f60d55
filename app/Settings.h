#pragma once

#include <QString>

extern const char* const g_setting_config_file; // "settings.ini"
extern const char* const g_host_key;            // "host"

// Which host application the updater belongs to, kept in "settings.ini" beside the executable.
class Settings {
public:
    // Reads the file; a missing file or key leaves the host empty, and so does a damaged file (not a
    // regular file, unreadable or larger than a settings file may be) or a host that is not a string,
    // each told once in the trace log as damage.
    Settings();

    const QString& getHost() const { return m_host; }

    // Sets the host in "settings.ini" of the folder, keeping the file's other keys; nothing is
    // written when the folder does not exist.
    static void write_settings(const QString& folder, const QString& host);

private:
    void readSettings();

    QString m_host;
};
