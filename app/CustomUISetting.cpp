/*
 * Keeps the window's host look. The constructor seeds a default background colour, merges in the
 * colour table from an embedded XML resource, and then picks the host, with the Ostra host's
 * configured theme taking priority. Every change of host rebuilds the style set from the host id:
 * one of the two Ostra variants, or the plain set. The background colour is looked up by host id
 * and falls back to the "default" row. The Ostra theme and language are read from the Ostra
 * settings JSON, and the theme only when this executable's folder lies inside the Ostra
 * installation.
 */
#include "app/CustomUISetting.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <rapidxml/rapidxml.hpp>

#include "app/CommandLineParser.h"
#include "app/ExecutableFolder.h"
#include "app/OstraHost.h"
#include "app/StylesheetOstra.h"
#include "app/logging/xLog.h"
#include "kestr/util/src/theme.h"

// A Qt resource path, opened through QFile, so the table is embedded in the binary rather than
// read from disk.
const std::string g_xml_config_file = ":/ui_config/ui_config.xml";
// The key of the row used by hosts that have no row of their own.
const std::string g_default_background_color_name = "default";

namespace custom_ui_setting_detail {

constexpr const char* kTag = "Untagged";
// Levels passed to DFU_TRACE.
constexpr unsigned kError = 0;
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;

constexpr const char* kDefaultBackgroundColor = "rgb(255, 255, 255)";
constexpr const char* kRootElement = "config_ui_options";
constexpr const char* kHostElement = "host";
constexpr const char* kNameAttribute = "name";
constexpr const char* kColorAttribute = "background_color";

constexpr const char* kDarkMode = "DARK_MODE";
constexpr const char* kLightMode = "LIGHT_MODE";

const QString kUseSystemThemeKey = QStringLiteral("use_system_theme");
const QString kThemeKey = QStringLiteral("theme");
const QString kUseSystemLanguageKey = QStringLiteral("use_system_language");
const QString kLanguageKey = QStringLiteral("language");

// Copies value_size() characters of the attribute. The present flag tells a missing attribute
// apart from an empty one.
std::string attributeValue(const rapidxml::xml_node<>* node, const char* name, bool& present) {
    const auto* attribute = node->first_attribute(name);
    present = attribute != nullptr;
    return present ? std::string(attribute->value(), attribute->value_size()) : std::string();
}

} // namespace custom_ui_setting_detail

// The XML is taken by value because rapidxml parses in place and rewrites the buffer it is given.
void readColourTable(QByteArray xml, std::map<std::string, std::string>& table) {
    std::map<std::string, std::string> rows;
    rapidxml::xml_document<> document;
    try {
        document.parse<0>(xml.data()); // QByteArray keeps a terminating zero
    } catch (const rapidxml::parse_error& error) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kError,
                  "Colour table cannot be parsed: %s\n", error.what());
        return;
    }
    const auto* root = document.first_node(custom_ui_setting_detail::kRootElement);
    if (root == nullptr) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kError,
                  "Colour table has no %s element\n", custom_ui_setting_detail::kRootElement);
        return;
    }
    // The loop starts at the first host element, but next_sibling() is called without a name, so
    // every later sibling is read whatever its tag.
    for (const auto* row = root->first_node(custom_ui_setting_detail::kHostElement); row != nullptr;
         row = row->next_sibling()) {
        bool hasColor = false;
        bool hasName = false;
        std::string color = custom_ui_setting_detail::attributeValue(
            row, custom_ui_setting_detail::kColorAttribute, hasColor);
        std::string name =
            custom_ui_setting_detail::attributeValue(row, custom_ui_setting_detail::kNameAttribute, hasName);
        // A row lacking either attribute is dropped. If two rows share a name, the later one wins.
        if (hasColor && hasName) {
            rows[name] = std::move(color);
        }
    }
    // Merging overwrites existing keys. An XML row named "default" therefore replaces the colour
    // the constructor seeded.
    for (auto& [name, color] : rows) {
        table[name] = std::move(color);
    }
}

// The order matters. The default colour is seeded first so that the table can override it, and the
// host is chosen last so that its style set exists on return. With an empty name, the host becomes
// the Ostra theme id or stays empty.
CustomUISetting::CustomUISetting() {
    m_colorTable[g_default_background_color_name] = custom_ui_setting_detail::kDefaultBackgroundColor;
    readXmlCondfig();
    setHostName({}, true);
}

void CustomUISetting::readXmlCondfig() {
    QFile file(QString::fromStdString(g_xml_config_file));
    if (!file.open(QIODevice::ReadOnly)) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kError,
                  "Colour table %s cannot be opened\n", g_xml_config_file.c_str());
        return;
    }
    readColourTable(file.readAll(), m_colorTable);
}

// Example: with askOstra and an Ostra dark theme, the host becomes "ostrad" whatever name is. If
// the Ostra theme is not found, name is used. Without askOstra, a host already set, such as
// "panora", stays, and name only fills an empty host.
void CustomUISetting::setHostName(const std::string& name, bool askOstra) {
    if (askOstra) {
        m_hostName = determineAppropriateHost();
    }
    if (m_hostName.empty()) {
        m_hostName = name;
    }
    // Runs on every call, so the style set always follows the host in force.
    getStylesheetFromHostName();
}

std::string CustomUISetting::determineAppropriateHost() {
    return getAsOstraHost();
}

// Only an exact "ostral" or "ostrad" selects the Ostra styles. Any other id, including "panora" or
// an empty host, gets the plain Stylesheet.
void CustomUISetting::getStylesheetFromHostName() {
    const QString host = QString::fromStdString(m_hostName);
    if (host == kHostOstraLight) {
        m_currentStylesheet = std::make_shared<StylesheetOstra>(false);
    } else if (host == kHostOstraDark) {
        m_currentStylesheet = std::make_shared<StylesheetOstra>(true);
    } else {
        m_currentStylesheet = std::make_shared<Stylesheet>();
    }
}

// Returns a reference into the map, which stays valid as long as this object does.
std::string& CustomUISetting::getBackgroundColor() {
    const auto row = m_colorTable.find(m_hostName);
    return row != m_colorTable.end() ? row->second : getDefaultBackgroundColor();
}

std::string& CustomUISetting::getDefaultBackgroundColor() {
    // operator[] would insert an empty row if the key were missing; the constructor's seeding
    // keeps it present.
    return m_colorTable[g_default_background_color_name];
}

std::string CustomUISetting::getHostLanguage() {
    return OstraHost::isOstraHost(m_hostName) ? getOstraHostLanguage() : std::string();
}

std::string CustomUISetting::getAsOstraHost() {
    // An empty installation folder would be found in every application folder.
    const std::string installation = OstraHost::installationPath();
    const std::string application = ExecutableFolder::get().string();
    // The installation path is looked for anywhere in the application folder's path, not only at
    // its start.
    if (installation.empty() || application.find(installation) == std::string::npos) {
        return {};
    }
    const QJsonDocument settings = OstraHost::settingsJsonDocument();
    if (settings.isNull()) {
        return {};
    }
    const QJsonObject values = settings.object();
    std::string theme;
    const QJsonValue useSystem = values.value(custom_ui_setting_detail::kUseSystemThemeKey);
    // Only a boolean true follows the OS theme. A missing or non-boolean value falls through to
    // the explicit theme key.
    if (useSystem.isBool() && useSystem.toBool()) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kInfo,
                  "Panora+ theme setting is 'Follow OS Theme'.\n");
        theme = kestr::util::theme::get_system_theme();
    } else if (values.value(custom_ui_setting_detail::kThemeKey).isString()) {
        theme = values.value(custom_ui_setting_detail::kThemeKey).toString().toStdString();
    }
    // The system theme is compared against the same two mode strings. Any other value, for example
    // "BLUE", returns empty, and setHostName then falls back to the given name.
    if (theme == custom_ui_setting_detail::kDarkMode) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kInfo,
                  "Panora+ theme setting is Dark Mode.\n");
        return kHostOstraDark.toStdString();
    }
    if (theme == custom_ui_setting_detail::kLightMode) {
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kInfo,
                  "Panora+ theme setting is Light Mode.\n");
        return kHostOstraLight.toStdString();
    }
    return {};
}

std::string CustomUISetting::getOstraHostLanguage() {
    const QJsonDocument settings = OstraHost::settingsJsonDocument();
    if (settings.isNull()) {
        return {};
    }
    const QJsonObject values = settings.object();
    const QJsonValue useSystem = values.value(custom_ui_setting_detail::kUseSystemLanguageKey);
    // Only an explicit boolean false selects the configured language. A missing key, a non-boolean
    // value or true all mean the system language.
    if (useSystem.isBool() && !useSystem.toBool()) {
        const QJsonValue language = values.value(custom_ui_setting_detail::kLanguageKey);
        // A language given as a non-string counts as invalid. It is logged as a warning and the
        // system language is used.
        if (language.isString()) {
            return language.toString().toStdString();
        }
        DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kWarning,
                  "Ostra language setting is invalid. Defaulting to system language.\n");
        return {};
    }
    DFU_TRACE(custom_ui_setting_detail::kTag, custom_ui_setting_detail::kInfo,
              "Ostra language setting is to use system language.\n");
    return {};
}
