/*
 * Tests the program's shell work: reading and writing the host in settings.ini beside the
 * executable, copying the bundle into the user's Applications folder, setting the window's title
 * and icon, and turning UTF-8 into wide text. The fixture builds a small bundle in the test's
 * temporary folder and points ExecutableFolder at its bin folder. Each install() and Settings read
 * therefore works on that copy. Results are checked on disk and by counting lines in the trace
 * file that traceToFile starts. Damage reports are caught through the DamagedFiles listener.
 */
#include "app/Settings.h"

#include <QIcon>
#include <QSettings>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/ExecutableFolder.h"
#include "app/PlatformHelpers.h"
#include "app/SelfInstall.h"
#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/FileLimits.h"
#include "platform/folders/UserFolders.h"
#include "support/DamagedPlists.h"
#include "support/FileSizeLimit.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/QtTestEnvironment.h"

namespace settings_test {

namespace fs = std::filesystem;

using testsupport::dfuTraced;

// Creates the parent folders first. The temporary stream closes at the end of the statement,
// before anything reads the file.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    // Reads the whole file, and gives an empty string when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the host back through QSettings in INI format, as a check that does not depend on
// Settings.
QString hostIn(const fs::path& folder) {
    return QSettings(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat)
        .value("host")
        .toString();
}

// A bundle in the test's TMPDIR, shaped as the build's: Quillmere/bin/<program>, with a link.
class ShellFilesTest : public ::testing::Test {
protected:
    ShellFilesTest() {
        // Sends trace lines to a file so that dfuTraced can count them.
        testsupport::traceToFile();
        writeFile(bundle / "bin/kestrane_dfu", "program");
        writeFile(bundle / "share/data", "data");
        // The link is relative, so in a faithful copy it resolves to the copy's own share/data.
        fs::create_symlink("../share/data", bundle / "bin/data-link");
        // From here on, the code under test takes bundle/bin as the folder it runs from.
        ExecutableFolder::set(bundle / "bin");
    }
    // Resets the folder so that later tests do not see a path inside this test's temporary tree.
    ~ShellFilesTest() override { ExecutableFolder::set({}); }

    fs::path applications() const { return platform::user_folder(platform::UserFolder::Applications); }
    fs::path installed() const { return applications() / "Quillmere"; }
    // Folders install() may have left beside the installed copy.
    int siblings() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(applications())) {
            // Counts entries whose names start with .Quillmere; rfind from position 0 tests only
            // for a prefix.
            count += entry.path().filename().string().rfind(".Quillmere", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    testsupport::QtTestEnvironment environment;
    const fs::path bundle = environment.tmp() / "source/Quillmere";
};

TEST_F(ShellFilesTest, SettingsAreReadFromBesideTheExecutable) {
    struct Row {
        const char* name;
        const char* file; // null: no file
        const char* host;
        int hostLines;
        int absentLines;
    };
    // A file without a host key and a missing file both give an empty host, but only the missing
    // file is traced as absent.
    const Row rows[] = {
        {"dark Ostra host", "host=ostrad\n", "ostrad", 1, 0},
        {"no host key", "other=1\n", "", 0, 0},
        {"no file", nullptr, "", 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = environment.tmp() / row.name;
        fs::create_directories(folder);
        if (row.file != nullptr) {
            writeFile(folder / "settings.ini", row.file);
        }
        ExecutableFolder::set(folder);
        // The trace file keeps lines from earlier rows, so counts are taken before the read and
        // compared as differences.
        const int hostBefore = dfuTraced("Host: ");
        const int absentBefore = dfuTraced("is absent", "0");
        EXPECT_EQ(Settings().getHost().toStdString(), row.host);
        EXPECT_EQ(dfuTraced("Host: ") - hostBefore, row.hostLines);
        EXPECT_EQ(dfuTraced("is absent", "0") - absentBefore, row.absentLines);
    }
}

// The host is taken only as a string, from a file within the size limit; anything else is damage,
// told once, and leaves no host.
TEST_F(ShellFilesTest, OnlyAStringHostFromAFileWithinTheSizeLimitIsTaken) {
    // Collects each damage report as the path, a colon and the fault.
    std::vector<std::string> told;
    platform::DamagedFiles::instance().set_listener(
        [&told](const std::string& file, const std::string& fault) { told.push_back(file + ": " + fault); });
    const std::string limit = std::to_string(platform::kLargestSettingsFile);
    constexpr const char* kNotPlain = "the value of \"host\" is escaped or serialised, not a plain string";
    const std::string serialised = "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\a)\n";
    // Builds a long text by repetition; 50000 copies give a deeply nested value without writing it
    // out by hand.
    const auto repeated = [](const std::string& part, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) {
            text += part;
        }
        return text;
    };
    struct Row {
        const char* name;
        std::string file;
        const char* host;
        const char* fault; // null: a sound file
    };
    // The rows follow QSettings' own reading of INI files. A host that Qt would read as something
    // other than a plain string is reported as damage. A serialised value under another key, in
    // another section or in another case leaves the host alone. The at-limit row is cut to exactly
    // kLargestSettingsFile bytes and is read. The 5 MiB row holds 5 << 20 = 5242880 spaces after
    // the host line.
    const Row rows[] = {
        {"plain", "host=ostrad\n", "ostrad", nullptr},
        {"quoted", "[General]\nhost=\"ost, ;rad\"\n", "ost, ;rad", nullptr},
        {"serialised string", "host=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x6\\0\\x61\\0\\x62\\0\\x63)\n", "",
         kNotPlain},
        {"serialised integer", "host=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\a)\n", "", kNotPlain},
        {"serialised picture", "host=@Variant(\\0\\0\\0\\@Invalid()", "", kNotPlain},
        {"bytes", "host=@ByteArray(ostrad)\n", "", kNotPlain},
        {"escaped at sign", "host=\\x40Variant(\\0\\0\\0\\x2\\0\\0\\0\\a)\n", "", kNotPlain},
        {"deeply nested list", "host=@Variant(" + repeated("\\0\\0\\0\\t\\0\\0\\0\\x1", 50000) + ")\n", "",
         kNotPlain},
        {"another key serialised, deeply nested",
         "other=@Variant(" + repeated("\\0\\0\\0\\t\\0\\0\\0\\x1", 50000) + ")\nhost=ostrad\n", "ostrad",
         nullptr},
        {"carriage returns", "other=@Variant(\\0\\0\\0\\@Invalid()\rhost=ostrad\r", "ostrad", nullptr},
        // Qt decodes "%XX" and "%UXXXX" in a key, takes a key without its blanks, and the General
        // section, in any case, for the top level; a host left out as Qt would read it is told.
        {"percent-encoded host, serialised", "%68ost=" + serialised, "", kNotPlain},
        {"percent-encoded host, plain", "%68ost=ostral\n", "ostral", nullptr},
        {"every letter percent-encoded", "%68%6f%73%74=" + serialised, "", kNotPlain},
        {"encoded as a UTF-16 unit", "%U0068ost=" + serialised, "", kNotPlain},
        {"blanks around the key", " \t%68ost \t=" + serialised, "", kNotPlain},
        {"in the General section", "[General]\n%68ost=" + serialised, "", kNotPlain},
        {"in the General section named in capitals", "[ GENERAL ]\nhost=" + serialised, "", kNotPlain},
        {"in another section", "[other]\nhost=" + serialised, "", nullptr},
        {"another percent-encoded key", "%68osts=" + serialised + "host=ostral\n", "ostral", nullptr},
        {"another case", "Host=" + serialised + "host=ostral\n", "ostral", nullptr},
        {"a backslash for a slash", "\\host=" + serialised + "host=ostral\n", "ostral", nullptr},
        // Lines are taken as Qt reads them: a left-out section still holds the lines after it, a
        // backslash or quotes carry a line over a line break, and a ';' starts a comment.
        {"the host in a left-out section", "[other\\side]\nhost=ostral\n", "", nullptr},
        {"the host carried into another key's line", "other=x\\\nhost=ostral\n", "", nullptr},
        {"the host inside another key's quotes", "other=\"a\nhost=" + serialised + "\"\n", "", nullptr},
        {"a comment after the host", "host=ostral;" + serialised, "ostral", nullptr},
        {"quotes open to the end of the file", "host=\"ost\nral", "ost\nral", nullptr},
        {"list", "host=ostrad, ostral\n", "", "the value of \"host\" is a QStringList, not a string"},
        {"at the size limit", testsupport::oversized("host=ostrad\n", "").substr(0, platform::kLargestSettingsFile),
         "ostrad", nullptr},
        {"one byte over", testsupport::oversized("host=ostrad\n", ""), "", "larger than "},
        {"5 MiB", "host=ostrad\n" + std::string(std::size_t{5} << 20, ' '), "", "larger than "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        told.clear();
        // Each row's name is also its folder's name, so every row reads its own file.
        const fs::path folder = environment.tmp() / row.name;
        writeFile(folder / "settings.ini", row.file);
        ExecutableFolder::set(folder);
        EXPECT_EQ(Settings().getHost().toStdString(), row.host);
        // A second read checks that the damage is reported once, not once per read.
        EXPECT_EQ(Settings().getHost().toStdString(), row.host);
        if (row.fault == nullptr) {
            EXPECT_EQ(told, std::vector<std::string>{});
        } else {
            EXPECT_EQ(told.size(), 1u) << "told once";
            for (const std::string& line : told) {
                // Each report begins with the file's full path and a colon, as the listener joins
                // them.
                EXPECT_EQ(line.rfind((folder / "settings.ini").string() + ": ", 0), 0u) << line;
                EXPECT_NE(line.find(row.fault), std::string::npos) << line;
            }
        }
    }
    // Clears the listener, whose lambda refers to this test's local vector.
    platform::DamagedFiles::instance().set_listener({});
}

TEST_F(ShellFilesTest, WritingTheHostKeepsOtherKeysAndNeedsTheFolder) {
    const fs::path folder = environment.tmp() / "installed";
    writeFile(folder / "settings.ini", "host=TAMO\nkeep=yes\n");
    // Sets host in place and leaves the keep key as it was.
    Settings::write_settings(QString::fromStdString(folder.string()), "panora");
    EXPECT_EQ(hostIn(folder), "panora");
    EXPECT_EQ(QSettings(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat)
                  .value("keep")
                  .toString(),
              "yes");

    const fs::path missing = environment.tmp() / "missing";
    // A missing folder is not created; the write only traces that the folder is absent.
    Settings::write_settings(QString::fromStdString(missing.string()), "panora");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(dfuTraced("Installed directory " + missing.string() + " is absent", "0"), 1);
}

TEST_F(ShellFilesTest, InstallCopiesTheBundleWholeAndReplacesAnOldCopyOnlyWhenDone) {
    // Before any install there is no installed location.
    EXPECT_TRUE(get_installed_app_location().empty());
    ASSERT_TRUE(install());
    EXPECT_EQ(readFile(installed() / "bin/kestrane_dfu"), "program");
    EXPECT_TRUE(fs::is_symlink(installed() / "bin/data-link"));
    EXPECT_EQ(readFile(installed() / "bin/data-link"), "data");
    // The installed location is the copy's bin folder, as a wide string.
    EXPECT_EQ(get_installed_app_location(), (installed() / "bin").wstring());
    // The desktop's launcher starts the installed copy.
    EXPECT_NE(readFile(platform::user_folder(platform::UserFolder::ApplicationSupport) /
                       "applications/kestrane-quillmere.desktop")
                  .find("\nExec=\"" + (installed() / "bin/kestrane_dfu").string() + "\"\n"),
              std::string::npos);

    // Over an existing copy: a file only the old copy had is gone.
    writeFile(installed() / "bin/stale", "old");
    // A second install over the first traces that a copy exists and that it was removed, and
    // leaves no .Quillmere folder beside it.
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(installed() / "bin/stale"));
    EXPECT_EQ(dfuTraced("is already exists."), 1);
    EXPECT_EQ(dfuTraced("Removed existing app from"), 1);
    EXPECT_EQ(siblings(), 0);

    // A copy that fails half-way leaves the installed copy whole.
    writeFile(installed() / "bin/marker", "installed");
    // A FIFO left in the source bundle makes this install fail. The marker then shows that the old
    // copy was not touched.
    ASSERT_EQ(::mkfifo((bundle / "share/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(install());
    EXPECT_EQ(readFile(installed() / "bin/marker"), "installed");
    EXPECT_EQ(siblings(), 0);
    EXPECT_EQ(dfuTraced("Failed to install application to Users Application path"), 1);
}

// A copy that runs out of room part-way (here no file may grow past a limit) tells the system's
// reason and leaves the installed copy whole.
TEST_F(ShellFilesTest, ACopyThatRunsOutOfRoomTellsWhy) {
    // Above what the trace log reaches meanwhile, so that its lines are kept.
    constexpr rlim_t kLimit = (1 << 20) + 1000;
    ASSERT_TRUE(install());
    writeFile(installed() / "bin/marker", "installed");
    // At 4 << 20 = 4194304 bytes this file is far past kLimit, which is 1048576 + 1000 = 1049576
    // bytes, so copying it is where the limit stops the install.
    writeFile(bundle / "share/large", std::string(4 << 20, 'x'));
    {
        // The limit holds only inside this block, so the checks after it read and write freely.
        const testsupport::FileSizeLimit limit(kLimit);
        // Without an active limit the install would succeed and the case would prove nothing.
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(install());
    }
    // The text after "with error:" is the system's reason for the failed write.
    EXPECT_EQ(dfuTraced("Failed to install application to Users Application path: " + installed().string() +
                        " with error: File too large"),
              1);
    EXPECT_EQ(readFile(installed() / "bin/marker"), "installed");
    EXPECT_FALSE(fs::exists(installed() / "share/large"));
    EXPECT_EQ(siblings(), 0);
}

TEST_F(ShellFilesTest, InstallFromOrIntoTheRunningBundleLeavesItAlone) {
    ASSERT_TRUE(install());
    // The marker shows whether a later install replaces or removes the installed copy.
    writeFile(installed() / "bin/marker", "installed");

    // Started from the installed copy: nothing removed, nothing copied.
    ExecutableFolder::set(installed() / "bin");
    // Run from the installed copy, install() reports success without copying anything.
    EXPECT_TRUE(install());
    EXPECT_EQ(readFile(installed() / "bin/marker"), "installed");
    EXPECT_EQ(siblings(), 0);

    // An Applications folder inside the running bundle would copy the bundle into itself.
    ExecutableFolder::set(bundle / "bin");
    // HOME is pointed inside the bundle so that the Applications folder falls inside what would be
    // copied. It is restored afterwards.
    const std::string home = std::getenv("HOME");
    ::setenv("HOME", (bundle / "home").c_str(), 1);
    EXPECT_FALSE(install());
    EXPECT_FALSE(fs::exists(bundle / "home/.local/opt/Quillmere"));
    ::setenv("HOME", home.c_str(), 1);
}

TEST_F(ShellFilesTest, WithoutBundleShapeOrHomeNothingIsInstalled) {
    // A folder without the bundle's bin shape is refused before any copying starts.
    ExecutableFolder::set(environment.tmp() / "plain");
    EXPECT_FALSE(install());
    EXPECT_EQ(dfuTraced("Cuurent directory path: "), 1);
    EXPECT_FALSE(fs::exists(installed()));

    ExecutableFolder::set(bundle / "bin");
    const std::string home = std::getenv("HOME");
    ::setenv("HOME", "", 1);
    // With an empty HOME there is no Applications folder to install into.
    EXPECT_FALSE(install());
    EXPECT_TRUE(get_installed_app_location().empty());
    EXPECT_EQ(dfuTraced("User application diroctory not found", "0"), 1);
    ::setenv("HOME", home.c_str(), 1);
}

TEST_F(ShellFilesTest, ToolbarButtonsAreSetOncePerWindow) {
    QWidget window;
    QWidget child(&window);
    // A null pointer and a child widget are both refused; only a top-level window takes the title
    // and icon.
    EXPECT_FALSE(setToolbarButtons(nullptr));
    EXPECT_FALSE(setToolbarButtons(&child));
    EXPECT_TRUE(setToolbarButtons(&window));
    EXPECT_EQ(window.windowTitle(), "Kestrane Quillmere");
    EXPECT_EQ(window.windowIcon().pixmap(QSize(256, 256)).size(), QSize(256, 256));
    // A second call on the same window still succeeds but does not set the properties again, as
    // the trace counts below show.
    EXPECT_TRUE(setToolbarButtons(&window));
    EXPECT_EQ(dfuTraced("Setting props in setToolbarButtons"), 1);
    EXPECT_EQ(dfuTraced("because toolbarButtons is done"), 1);
    // Two such lines: one from the null pointer and one from the child.
    EXPECT_EQ(dfuTraced("because windowWidget is not a window"), 2);
}

TEST(WideText, Utf8BecomesOneCharacterPerCodePoint) {
    // Each code point becomes one wide character. è takes two UTF-8 bytes and the musical symbol
    // takes four, yet each matches one character of the L literal where wchar_t is 32 bits.
    EXPECT_EQ(to_wstring("Quillmère/𝄞"), std::wstring(L"Quillmère/𝄞"));
    EXPECT_EQ(to_wstring("").size(), 0u);
}

} // namespace settings_test
