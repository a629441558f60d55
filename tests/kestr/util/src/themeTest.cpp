/*
 * Checks that get_system_theme reads AppleInterfaceStyle from a plist named after the executable
 * in the config folder, giving DARK_MODE only for the exact, case-sensitive string Dark, and
 * LIGHT_MODE otherwise, including when no file exists.
 */
#include "kestr/util/src/theme.h"

#include <fstream>
#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace theme_test {

void write_style(const testsupport::TemporaryHome& home, const char* style) {
    std::filesystem::create_directories(home.config());
    std::ofstream(home.config() / (platform::UserDefaults::executable_name() + ".plist"))
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>AppleInterfaceStyle</key><string>)"
        << style << "</string></dict></plist>\n";
}

TEST(Theme, DarkOnlyWhenTheDefaultsSayDark) {
    testsupport::TemporaryHome home;
    EXPECT_EQ(kestr::util::theme::get_system_theme(), "LIGHT_MODE");
    write_style(home, "Dark");
    EXPECT_EQ(kestr::util::theme::get_system_theme(), "DARK_MODE");
    write_style(home, "dark");
    EXPECT_EQ(kestr::util::theme::get_system_theme(), "LIGHT_MODE");
}

} // namespace theme_test
