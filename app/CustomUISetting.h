#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "app/Stylesheet.h"

// The colour table's resource path and its key for hosts without a row of their own.
extern const std::string g_xml_config_file;
extern const std::string g_default_background_color_name;

// The window's host look: the host id in force, its background colour from the embedded colour
// table, its style set, and for the Ostra host its language.
class CustomUISetting {
public:
    CustomUISetting();

    void readXmlCondfig();
    // With `askOstra`, a theme configured in the Ostra host's settings wins over `name`; without
    // it, a host id already in force stays.
    void setHostName(const std::string& name, bool askOstra);
    // What the window sets at start: the command-line host, the Ostra theme first.
    void setHost(const QString& host) { setHostName(host.toStdString(), true); }
    std::string determineAppropriateHost();
    void getStylesheetFromHostName();

    std::string& getBackgroundColor();
    std::string& getDefaultBackgroundColor();
    const std::string& getHostName() const { return m_hostName; }
    // Empty unless the host is the Ostra host: follow the system language.
    std::string getHostLanguage();
    std::shared_ptr<Stylesheet> getCurrentStylesheet() { return m_currentStylesheet; }

    // "ostrad", "ostral" or empty: the Ostra host's theme, when this program is the host's copy.
    std::string getAsOstraHost();
    // The Ostra host's language code, or empty for the system language.
    std::string getOstraHostLanguage();

private:
    std::map<std::string, std::string> m_colorTable;
    std::shared_ptr<Stylesheet> m_currentStylesheet;
    std::string m_hostName;
};

// Reads colour-table XML into `table` (host id to CSS colour). A row lacking either attribute is
// skipped; a text that does not parse, or lacks the root element, adds nothing.
void readColourTable(QByteArray xml, std::map<std::string, std::string>& table);
