/*
 * Checks how CustomUISetting picks a host id, a background colour and a style set. It also covers
 * how the plain and Ostra stylesheets differ in their texts, and how an Ostra settings file with
 * the dark theme outranks the host passed in. The last test covers how readColourTable fills a
 * host-to-colour table and logs broken documents. Style sets are told apart by type and by a
 * colour in the text-label sheet, and texts are compared after whitespace is squeezed.
 */
#include "app/CustomUISetting.h"

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "app/ExecutableFolder.h"
#include "app/OstraHost.h"
#include "app/StylesheetOstra.h"
#include "tests/app/DfuTrace.h"

namespace custom_ui_setting_test {

enum class StyleSet { Default, OstraLight, OstraDark };

// Any sheet that is not a StylesheetOstra counts as Default, whatever its texts.
StyleSet styleSetOf(const std::shared_ptr<Stylesheet>& sheet) {
    // The dark and light Ostra sets differ in their link colour.
    if (dynamic_cast<StylesheetOstra*>(sheet.get()) == nullptr) {
        return StyleSet::Default;
    }
    // The dark sheet's text label holds #00EAD0 as its link colour, as the exact text checked
    // further down shows.
    return sheet->textLabelStylesheet().contains(QStringLiteral("#00EAD0")) ? StyleSet::OstraDark
                                                                             : StyleSet::OstraLight;
}

// Style texts carry indentation runs that mean nothing to Qt: compare with single blanks.
std::string squeezed(const QString& sheet) {
    // simplified() trims both ends and turns every whitespace run, line breaks included, into one
    // blank.
    return sheet.simplified().toStdString();
}

// Only panora, ostrad and ostral get their own look. TAMO, NONE and an unknown id all fall back to
// white and the Default set.
TEST(Look, EachHostGetsItsBackgroundAndStyleSet) {
    struct Row {
        const char* host;
        const char* background;
        StyleSet set;
        const char* buttonColour; // the text colour of a button at rest
    } rows[] = {
        {"panora", "rgb(0, 234, 204)", StyleSet::Default, "color: rgb(47, 49, 50);"},
        {"ostrad", "rgb(0, 0, 0)", StyleSet::OstraDark, "color: #00EAD0;"},
        {"ostral", "rgb(255, 255, 255)", StyleSet::OstraLight, "color: #814EFA;"},
        {"TAMO", "rgb(255, 255, 255)", StyleSet::Default, "color: rgb(47, 49, 50);"},
        {"NONE", "rgb(255, 255, 255)", StyleSet::Default, "color: rgb(47, 49, 50);"},
        {"elsewhere", "rgb(255, 255, 255)", StyleSet::Default, "color: rgb(47, 49, 50);"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        CustomUISetting look;
        // With true, each row's id takes effect. The test with false shows that a later call then
        // leaves the first id in force.
        look.setHostName(row.host, true);
        EXPECT_EQ(look.getHostName(), row.host);
        EXPECT_EQ(look.getBackgroundColor(), row.background);
        // The default background stays white whichever host is set.
        EXPECT_EQ(look.getDefaultBackgroundColor(), "rgb(255, 255, 255)");
        const auto sheet = look.getCurrentStylesheet();
        EXPECT_EQ(styleSetOf(sheet), row.set);

        const std::string button = squeezed(sheet->buttonDefaultStyleSheet(look.getBackgroundColor()));
        // The background colour must have been put in place of the %1 placeholder.
        EXPECT_EQ(button.find("%1"), std::string::npos);
        EXPECT_NE(button.find(row.buttonColour), std::string::npos) << button;
        // The whole text is compared only for the Default set. There the host's colour is the
        // button's background at rest and the text colour on hover and focus, for example rgb(0,
        // 234, 204) for panora.
        if (row.set == StyleSet::Default) {
            const std::string colour = row.background;
            EXPECT_EQ(button,
                      "QPushButton { padding: 8px; border: 2px solid rgb(47, 49, 50); font: 14px 'BrownPro'; "
                      "color: rgb(47, 49, 50); background-color: " + colour + "; outline: 0px; } "
                      "QPushButton:hover { padding: 10px; border: none; color: " + colour +
                          "; background-color: rgb(47, 49, 50); } "
                          "QPushButton:focus { padding: 10px; border: none; color: " + colour +
                          "; background-color: rgb(47, 49, 50); } "
                          "QPushButton:disabled { padding: 10px; border: 2px solid rgb(150, 150, 150); "
                          "color: rgb(150, 150, 150); }");
        }
    }
}

TEST(Look, StyleSetsDifferWhereTheLookDoes) {
    const Stylesheet plain;
    const StylesheetOstra light(false);
    // The constructor's argument picks the dark variant when true, as the #00EAD0 link colour
    // below confirms.
    const StylesheetOstra dark(true);
    EXPECT_EQ(squeezed(dark.textLabelStylesheet()),
              "a { color: #00EAD0 } a:hover { color: #03BAA5 } QLabel { margin: 0; font-family: BrownPro; "
              "font-size: 18px; font-style: normal; font-weight: 400; line-height: 23px; color: #FBFBFB; }");
    EXPECT_EQ(squeezed(light.headerStylesheet()),
              "QLabel { margin: 0; font-family: BrownPro; font-size: 32px; font-style: normal; font-weight: 700; "
              "line-height: 32px; color: #222425; }");
    EXPECT_EQ(squeezed(plain.textLabelStylesheet()).find("a {"), std::string::npos);
    // The Ostra buttons keep their own colours whatever the background.
    EXPECT_EQ(light.buttonDefaultStyleSheet("rgb(1, 2, 3)"), light.buttonDefaultStyleSheet("red"));
    EXPECT_NE(squeezed(light.buttonHiddenStyleSheet()).find("color: #FFFFFF;"), std::string::npos);
    EXPECT_NE(squeezed(dark.buttonHiddenStyleSheet()).find("color: #000000;"), std::string::npos);
    // The error button looks the same in the plain and the dark Ostra sets.
    EXPECT_EQ(squeezed(plain.buttonErrorStyleSheet()), squeezed(dark.buttonErrorStyleSheet()));
    // Every text is indented as one line, with no line break.
    for (const QString& sheet : {plain.appTitleLabelStylesheet(), light.versionLabelStylesheet(),
                                 dark.dfuProgressLabelStylesheet()}) {
        // Each text opens with an indentation of eight blanks.
        EXPECT_TRUE(sheet.startsWith(QStringLiteral("        ")));
        EXPECT_FALSE(sheet.contains(QLatin1Char('\n')));
    }
}

// A settings file that turns the system theme off and asks for DARK_MODE, found from an executable
// folder inside the Ostra installation, makes the setting ostrad.
TEST(Look, OstraDarkThemeOverridesTheCommandLineHost) {
    const std::filesystem::path storage = OstraHost::currentUserStorageDirectory();
    std::filesystem::create_directories(storage);
    std::ofstream(storage / "settings.json") << R"({"use_system_theme": false, "theme": "DARK_MODE"})";
    ExecutableFolder::set(OstraHost::installationPath() + "/Contents/MacOS");

    CustomUISetting look;
    EXPECT_EQ(look.getHostName(), "ostrad"); // found by the constructor already
    look.setHostName("panora", true);
    // Even with true, the command-line host does not replace the id that the settings file chose.
    EXPECT_EQ(look.getHostName(), "ostrad");
    EXPECT_EQ(look.getBackgroundColor(), "rgb(0, 0, 0)");
    EXPECT_EQ(styleSetOf(look.getCurrentStylesheet()), StyleSet::OstraDark);
    // The executable folder is reset so that later tests do not see the Ostra installation.
    ExecutableFolder::set({});
}

TEST(Look, HostWithoutOstraQuestionKeepsTheIdInForce) {
    CustomUISetting look;
    // With no settings file found, the host id and the host language both start empty.
    EXPECT_EQ(look.getHostName(), "");
    look.setHostName("panora", false);
    look.setHostName("ostrad", false);
    EXPECT_EQ(look.getHostName(), "panora");
    EXPECT_EQ(look.getHostLanguage(), "");
}

// In a readable document, later duplicates replace earlier ones: "a" ends as rgb(4, 4, 4). Rows
// lacking a name or a colour are skipped, the "row" element b is taken and the "other" element is
// not. A leading byte-order mark is accepted. An unclosed document, a wrong root and empty text
// leave the table as given and log one error line each.
TEST(Look, BrokenColourTableRowsAreSkipped) {
    // Unbuffered tracing puts each line in the log before dfuTraced counts it.
    testsupport::traceToFile();
    struct Row {
        const char* xml;
        std::map<std::string, std::string> expected;
        int errorLines;
    } rows[] = {
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><config_ui_options>"
         "<other name=\"before\" background_color=\"red\"/>"
         "<host name=\"a\" background_color=\"rgb(1, 1, 1)\"/>"
         "<host name=\"nameless\"/>"
         "<host background_color=\"rgb(2, 2, 2)\"/>"
         "<row name=\"b\" background_color=\"rgb(3, 3, 3)\"/>"
         "<host name=\"a\" background_color=\"rgb(4, 4, 4)\"/>"
         "</config_ui_options>",
         {{"default", "white"}, {"a", "rgb(4, 4, 4)"}, {"b", "rgb(3, 3, 3)"}},
         0},
        {"<config_ui_options><host name=\"a\" background_color=\"red\"/>", {{"default", "white"}}, 1},
        {"<?xml version=\"1.0\"?><other><host name=\"a\" background_color=\"red\"/></other>",
         {{"default", "white"}},
         1},
        {"", {{"default", "white"}}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        // The count is taken before and after each row, so only the lines this row adds at level
        // "0" are compared.
        const int before = testsupport::dfuTraced("Colour table", "0");
        // The table comes in holding a default entry that must survive every row.
        std::map<std::string, std::string> table{{"default", "white"}};
        readColourTable(QByteArray(row.xml), table);
        EXPECT_EQ(table, row.expected);
        EXPECT_EQ(testsupport::dfuTraced("Colour table", "0") - before, row.errorLines);
    }
}

} // namespace custom_ui_setting_test
