/*
 * Checks that install_desktop_entry writes the user's kestrane-quillmere.desktop entry under the
 * ApplicationSupport folder, naming the program, its quoted and escaped path, and its icon, and
 * installs a 256×256 icon beside it. A path holding a line break is refused.
 */
#include "app/DesktopEntry.h"

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "platform/folders/UserFolders.h"
#include "tests/app/QtTestEnvironment.h"

namespace desktop_entry_test {

namespace fs = std::filesystem;

// Reads the whole file, which gives an empty string if it cannot be opened.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DesktopEntryTest, NamesTheProgramAndItsIconInTheUsersDataFolder) {
    testsupport::QtTestEnvironment environment;
    const fs::path data = platform::user_folder(platform::UserFolder::ApplicationSupport);
    struct Row {
        const char* name;
        std::string program;
        std::string exec; // as the entry must write it
    };
    const Row rows[] = {
        {"plain", "/opt/Quillmere/bin/kestrane_dfu", R"("/opt/Quillmere/bin/kestrane_dfu")"},
        {"with a blank", "/home/a b/Quillmere/bin/kestrane_dfu", R"("/home/a b/Quillmere/bin/kestrane_dfu")"},
        {"with reserved characters", "/x/\"q\"$`%\\/kestrane_dfu",
         R"("/x/\\"q\\"\\$\\`%%\\\\/kestrane_dfu")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row writes the same file, so each check reads the entry of its own row only.
        ASSERT_TRUE(install_desktop_entry(row.program));
        const std::string entry = readFile(data / "applications/kestrane-quillmere.desktop");
        // rfind with position 0 only matches at the start, so the group header must open the file.
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
        const std::string lines[] = {"\nName=Kestrane Quillmere\n", "\nExec=" + row.exec + "\n",
                                     "\nIcon=kestrane-quillmere\n"};
        for (const std::string& line : lines) {
            EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
        }
    }
    // The icon is checked once, after all rows have been installed.
    const QImage icon(
        QString::fromStdString((data / "icons/hicolor/256x256/apps/kestrane-quillmere.png").string()));
    EXPECT_EQ(icon.size(), QSize(256, 256));

    // A line break would end the entry's line.
    EXPECT_FALSE(install_desktop_entry("/x/a\nb/kestrane_dfu"));
}

} // namespace desktop_entry_test
