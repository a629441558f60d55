/*
 * Checks, for a table of settings files, that CustomUISetting gives an Ostra host name and
 * language only when the executable folder lies inside OstraHost's installation path. It also
 * checks that each case writes its expected trace line. Each row's JSON is written to
 * OstraHost::settingsFilePath() and a dark style to the defaults plist before the CustomUISetting
 * is made. The fixture then moves the executable folder from outside to inside the installation.
 * Two plain tests tie the storage and settings paths to XDG_DATA_HOME and check that an empty HOME
 * gives empty answers.
 */
#include "app/OstraHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "app/CustomUISetting.h"
#include "app/ExecutableFolder.h"
#include "devio/Source/Logging/LogLines.h"
#include "tests/app/DfuTrace.h"

namespace ostra_host_test {

// One parameterised case: the expected host is empty when the settings give no Ostra host.
struct OstraRow {
    const char* name;
    const char* settings; // nullptr: no settings file
    bool darkSystem;
    const char* host; // when run from inside the installation
    const char* language;
    const char* traced; // a line the two questions write, at `level`
    const char* level;
};

// Some rows expect a fallback: "LowerCaseTheme" spells its theme in lower case and expects host
// "", while "OwnLanguage" expects "fr" and checks no trace line.
const OstraRow kOstraRows[] = {
    {"FollowDarkSystem", R"({"use_system_theme": true, "theme": "LIGHT_MODE"})", true, "ostrad", "",
     "Panora+ theme setting is 'Follow OS Theme'.", "2"},
    {"FollowLightSystem", R"({"use_system_theme": true})", false, "ostral", "",
     "Panora+ theme setting is Light Mode.", "2"},
    {"DarkTheme", R"({"use_system_theme": false, "theme": "DARK_MODE"})", true, "ostrad", "",
     "Panora+ theme setting is Dark Mode.", "2"},
    {"LightTheme", R"({"use_system_theme": false, "theme": "LIGHT_MODE"})", true, "ostral", "",
     "Panora+ theme setting is Light Mode.", "2"},
    {"LowerCaseTheme", R"({"use_system_theme": false, "theme": "light_mode"})", false, "", "",
     "Ostra language setting is to use system language.", "2"},
    {"StringForBool", R"({"use_system_theme": "true", "theme": "LIGHT_MODE"})", true, "ostral", "",
     "Panora+ theme setting is Light Mode.", "2"},
    {"OwnLanguage", R"({"use_system_language": false, "language": "fr"})", false, "", "fr", nullptr, nullptr},
    {"OwnLanguageMissing", R"({"use_system_language": false, "language": 7})", false, "", "",
     "Ostra language setting is invalid. Defaulting to system language.", "1"},
    {"LanguageWithoutSwitch", R"({"language": "fr"})", false, "", "",
     "Ostra language setting is to use system language.", "2"},
    {"Array", R"([{"use_system_theme": false, "theme": "DARK_MODE", "use_system_language": false}])", false, "",
     "", "Ostra language setting is to use system language.", "2"},
    {"NotJson", R"({"theme": )", false, "", "", "Failed to parse Panora+ settings file:", "0"},
    {"NoFile", nullptr, false, "", "", "Cannot open Panora+ settings file:", "2"},
};

// Makes gtest print only the row's name when a case fails, rather than the struct's raw bytes.
void PrintTo(const OstraRow& row, std::ostream* out) {
    *out << row.name;
}

class OstraSettings : public ::testing::TestWithParam<OstraRow> {
protected:
    // Runs before each case, so dfuTraced can search the lines this case writes.
    OstraSettings() { testsupport::traceToFile(); }
    // Clears the executable folder so the next case or test does not start inside the
    // installation.
    ~OstraSettings() override { ExecutableFolder::set({}); }

    // Counts the lines logged so far under "dfu", so a step can prove it wrote none.
    static int linesNow() { return static_cast<int>(xlogtest::instance_lines("dfu").size()); }
};

TEST_P(OstraSettings, GiveHostAndLanguage) {
    const OstraRow& row = GetParam();
    if (row.settings != nullptr) {
        std::filesystem::create_directories(OstraHost::currentUserStorageDirectory());
        std::ofstream(OstraHost::settingsFilePath()) << row.settings;
    }
    if (row.darkSystem) {
        xlogtest::write_plist(xlogtest::own_defaults_plist(), {{"AppleInterfaceStyle", "<string>Dark</string>"}});
    }
    CustomUISetting look;

    // From any other folder the settings are not even read.
    ExecutableFolder::set(std::filesystem::temp_directory_path() / "Kestrane.localized");
    const int before = linesNow();
    EXPECT_EQ(look.getAsOstraHost(), "");
    // An equal count shows that the settings file was not read or reported on from the outside
    // folder.
    EXPECT_EQ(linesNow(), before);

    ExecutableFolder::set(OstraHost::installationPath() + "/Contents/MacOS");
    EXPECT_EQ(look.getAsOstraHost(), row.host);
    EXPECT_EQ(look.getOstraHostLanguage(), row.language);
    if (row.traced != nullptr) {
        // At least one line is expected, since the same line may be written more than once.
        EXPECT_GE(testsupport::dfuTraced(row.traced, row.level), 1);
    }
    // The language is asked of the Ostra host only.
    look.setHostName("", true);
    // With an empty host name, the language comes only from an Ostra host: "OwnLanguage" has
    // language "fr" but host "", so "" is expected.
    EXPECT_EQ(look.getHostLanguage(), row.host[0] != '\0' ? row.language : "");
}

// Names each case after its row, so a failure reads as, for example,
// Files/OstraSettings.DarkTheme/... .
INSTANTIATE_TEST_SUITE_P(Files, OstraSettings, ::testing::ValuesIn(kOstraRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ostra, FoldersFollowTheUserDataFolder) {
    // Needs the runner to set XDG_DATA_HOME; the three paths below are built from it.
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(OstraHost::currentUserStorageDirectory(), data + "/KestrPanoraPlus");
    EXPECT_EQ(OstraHost::settingsFilePath(), data + "/KestrPanoraPlus/settings.json");
    EXPECT_EQ(OstraHost::installationPath(), "/usr/local/share/Kestrane.localized/KestrPanoraPlus");
    EXPECT_TRUE(OstraHost::isOstraHost("ostrad"));
    EXPECT_TRUE(OstraHost::isOstraHost("ostral"));
    // Host names are compared case by case: "Ostrad" is not an Ostra host.
    EXPECT_FALSE(OstraHost::isOstraHost("Ostrad"));
    EXPECT_FALSE(OstraHost::isOstraHost("panora"));
}

TEST(Ostra, EmptyHomeGivesEmptyAnswersAndReadsNoFile) {
    ::setenv("HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(OstraHost::currentUserStorageDirectory(), "");
    EXPECT_EQ(OstraHost::settingsFilePath(), "");
    // With no path, no settings document is read, so it is null.
    EXPECT_TRUE(OstraHost::settingsJsonDocument().isNull());
    ExecutableFolder::set(OstraHost::installationPath() + "/Contents/MacOS");
    CustomUISetting look;
    EXPECT_EQ(look.getAsOstraHost(), "");
    EXPECT_EQ(look.getOstraHostLanguage(), "");
    // This test has no fixture, so it clears the executable folder itself.
    ExecutableFolder::set({});
}

} // namespace ostra_host_test
