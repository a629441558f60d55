/*
 * Checks which translation catalogue the main window picks and which log lines that choice writes,
 * one parameterised case per row. Each row may write a host settings file naming a language, sets
 * the system UI languages, builds a window and calls the probe's chooseLanguage. The "dfu" lines
 * written after that call and starting with the function's prefix must contain the row's lines in
 * order, with other lines allowed between them. The installed catalogue's language must match the
 * row, and a known id must come back translated. The fixture's destructor clears the executable
 * folder and the UI-language override so no row leaks into the next.
 */
#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "app/ExecutableFolder.h"
#include "app/MainWidget.h"
#include "app/OstraHost.h"
#include "app/SystemLocale.h"
#include "support/RecordingAnalytics.h"
#include "support/ScriptedDfuApi.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/QtTestEnvironment.h"

// The window's translator, for the language tests. The window befriends this class by its name at
// global scope, so it stays outside the file's namespace.
class MainWidgetProbe : public MainWidget {
public:
    using MainWidget::MainWidget;

    // Makes setTranslatorLocale callable from the test, which runs it again after construction and
    // reads only the lines that this second run writes.
    void chooseLanguage() { setTranslatorLocale(); }
    // Reports the translator member's language. For example, the SimplifiedChinese row expects
    // "zh_CN" here while the logged name is "zh-CN".
    QString catalogueLanguage() const { return m_translator.language(); }
};

namespace main_widget_language_test {

struct LanguageRow {
    const char* name;
    const char* hostLanguage; // empty: the host names none
    // Handed in this order to SystemLocale::setUiLanguages. An empty list leaves the window with
    // no system language at all.
    std::vector<const char*> systemLanguages;
    // Compared with catalogueLanguage(), not with the logged language name.
    const char* catalogue;
    std::vector<const char*> lines; // written by the choice, in this order
};

// Lines are matched as an ordered subsequence, so a row lists only the lines it cares about.
// OnlyUnsupported, for example, checks the attempt on sv and the English fallback, but pins
// nothing written for pt-BR.
const LanguageRow kLanguageRows[] = {
    {"HostLanguageWins", "fr", {"en-US", "en"}, "fr",
     {"Trying to load translation of host-preferred language: fr.",
      "Installing translation of host-preferred language: fr.",
      "Using translation of host-preferred language: fr."}},
    {"FirstSystemLanguage", "", {"fr", "en"}, "fr",
     {"UI language: fr.", "UI language: en.", "Trying to load translation of language: fr.",
      "Installing translation of language: fr.", "Using translation of language: fr."}},
    {"SimplifiedChinese", "", {"zh-Hans-CN"}, "zh_CN",
     {"Trying to load translation of language: zh-Hans-CN.", "Patching language zh-Hans-CN to zh-CN.",
      "Using translation of language: zh-CN."}},
    {"TraditionalChineseThenNothing", "", {"zh-Hant-TW"}, "en",
     {"Trying to load translation of language: zh-Hant-TW.", "Resorting to English language."}},
    {"TraditionalChineseThenGerman", "", {"zh-Hant-TW", "de-CH"}, "de",
     {"Trying to load translation of language: zh-Hant-TW.", "Trying to load translation of language: de-CH.",
      "Using translation of language: de-CH."}},
    {"OnlyUnsupported", "", {"pt-BR", "sv"}, "en",
     {"Trying to load translation of language: sv.", "Resorting to English language."}},
    {"NoSystemLanguage", "", {}, "en", {"Resorting to English language."}},
    {"HostLanguageWithoutCatalogue", "pt", {"ko-KR"}, "ko",
     {"Trying to load translation of host-preferred language: pt.", "Trying to load translation of language: ko-KR.",
      "Using translation of language: ko-KR."}},
};

// The trailing space is part of the prefix, so after it is cut off a row's expected line starts at
// its first word.
const std::string kFunction = "MainWidget::setTranslatorLocale ";

// Lets gtest name a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const LanguageRow& row, std::ostream* out) {
    *out << row.name;
}

class Language : public ::testing::TestWithParam<LanguageRow> {
protected:
    // Starts tracing before any window exists, then points ExecutableFolder at a fresh folder
    // under the environment's temporary directory.
    Language() {
        testsupport::traceToFile();
        std::filesystem::create_directories(executableFolder);
        ExecutableFolder::set(executableFolder);
    }
    ~Language() override {
        ExecutableFolder::set({});
        SystemLocale::setUiLanguages(std::nullopt);
    }

    // The Ostra host names a language when it started this program from its installation.
    void hostPrefers(const std::string& language) {
        // The settings file sets use_system_language to false, so the language field is what the
        // window sees. The executable folder is then moved inside the host's installation, which
        // is the condition the comment above names.
        std::filesystem::create_directories(OstraHost::currentUserStorageDirectory());
        std::ofstream(OstraHost::settingsFilePath())
            << R"({"theme": "LIGHT_MODE", "use_system_language": false, "language": ")" << language << "\"}";
        ExecutableFolder::set(OstraHost::installationPath() + "/Contents/MacOS");
    }

    // Needs no hardware: the DFU API is scripted, analytics only record, and the lists of
    // supported devices and receivers are both empty.
    std::unique_ptr<MainWidgetProbe> makeWindow() {
        MainWidgetServices services;
        services.dfu = std::make_shared<testsupport::ScriptedDfuApi>();
        services.makeAnalytics = [](const std::string&, bool, const QString&, bool) {
            return std::make_unique<testsupport::RecordingAnalytics>();
        };
        services.supportedDevices =
            std::make_shared<const SupportedDevices>(std::vector<DeviceInfo>{}, std::vector<ReceiverInfo>{});
        return std::make_unique<MainWidgetProbe>(ParsedCommandLineData{}, std::move(services));
    }

    testsupport::QtTestEnvironment environment;
    // Members initialise in declaration order, so environment exists before its tmp() is read
    // here.
    const std::filesystem::path executableFolder = environment.tmp() / "bin";
};

TEST_P(Language, HostThenSystemThenEnglish) {
    const LanguageRow& row = GetParam();
    // An empty hostLanguage writes no settings file, so only the system list and the English
    // fallback take part.
    if (*row.hostLanguage != '\0') {
        hostPrefers(row.hostLanguage);
    }
    QStringList system;
    for (const char* language : row.systemLanguages) {
        system << QString::fromLatin1(language);
    }
    SystemLocale::setUiLanguages(system);
    auto window = makeWindow();

    // Counting the lines already logged lets the scan below skip whatever construction wrote.
    const auto before = xlogtest::instance_lines("dfu").size();
    window->chooseLanguage();
    std::vector<std::string> written;
    const auto lines = xlogtest::instance_lines("dfu");
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end(); ++line) {
        // rfind from position 0 matches only at the start, so this is a prefix test.
        if (line->text.rfind(kFunction, 0) == 0) {
            written.push_back(line->text.substr(kFunction.size()));
        }
    }
    // next resumes from the last match, which enforces the order. Once a line is missing, next
    // stays at end and every later expected line is reported as well.
    auto next = written.begin();
    for (const char* expected : row.lines) {
        next = std::find(next, written.end(), expected);
        EXPECT_NE(next, written.end()) << "missing or out of order: " << expected << " in " << ::testing::PrintToString(written);
    }
    EXPECT_EQ(window->catalogueLanguage().toStdString(), row.catalogue);
    // Whatever catalogue was chosen, English included, must turn close-button into something other
    // than the id itself.
    EXPECT_NE(QCoreApplication::translate("MainWidget", "close-button"), QStringLiteral("close-button"));
}

// Names each instance after its row, e.g.
// Choices/Language.HostThenSystemThenEnglish/SimplifiedChinese.
INSTANTIATE_TEST_SUITE_P(Choices, Language, ::testing::ValuesIn(kLanguageRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace main_widget_language_test
