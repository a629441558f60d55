/*
 * Checks where the configuration paths resolve: per-user files under the data folder of a
 * temporary home, and helper executables beside the running binary. Further tests cover empty
 * results when no home is known, template tag substitution, and the log dump of path states. Each
 * fixture test builds its expected paths from its own temporary home rather than from the
 * machine's folders.
 */
#include "kestr/configuration/src/dfu/paths.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/logger/LogCapture.h"
#include "support/TemporaryHome.h"

namespace {

namespace fs = boost::filesystem;
namespace paths = kestr::configuration::paths;

class Paths : public testing::Test {
protected:
    // Made fresh for each test; every per-user expectation below is built from this object's home
    // and data folders.
    testsupport::TemporaryHome home;
    fs::path data() const { return home.data().string(); }
};

TEST_F(Paths, UserStorageLiesInTheUsersDataFolder) {
    EXPECT_EQ(paths::current_user_storage_directory(), data() / "Kestr" / "Quillmere");
    EXPECT_EQ(paths::settings_file(), data() / "Kestr/Quillmere/settings.json");
    EXPECT_EQ(paths::pipeline_periodic_file(), data() / "Kestr/Quillmere/updates/periodic_check.json");
    // The analytics store sits under a shared folder, yet still inside the user's own data folder.
    EXPECT_EQ(paths::vorlat_storage_directory(), data() / "Shared/.kestrshrd/Quillmere/analytics")
        << "the analytics store stays private to the user";
    EXPECT_EQ(paths::frontend_application_path(),
              fs::path(home.home().string()) / ".local/opt/Quillmere.app");
    // The master settings file is a fixed system-wide path that does not depend on the home.
    EXPECT_EQ(paths::master_settings_file(), "/usr/local/share/Kestr/Quillmere/settings.json");
}

TEST_F(Paths, HandlerLiesBesideTheRunningExecutableWhateverTheWorkingFolder) {
    // The executable's folder comes from /proc/self/exe, so it does not change when the working
    // folder does.
    fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(paths::crashpad_handler_path(), folder / "kestr_crashpad_handler");
    // Moving to the root folder shows that the handler path is not derived from the working
    // folder; the change lasts for the rest of the process.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(paths::crashpad_handler_path(), folder / "kestr_crashpad_handler");
    EXPECT_EQ(paths::analytics_client_path(), folder / "kestr_analytics_client");
}

TEST_F(Paths, ApplicationDataKeepsDotDotAsAComponent) {
    std::vector<std::string> tail;
    for (const auto& component : paths::application_data_folder()) {
        tail.push_back(component.string());
    }
    // The folder path must end in these four components, and ".." is compared as a component of
    // its own, so it is kept rather than collapsed.
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"MacOS", "..", "Resources", "data"}));
}

TEST_F(Paths, UnknownHomeGivesEmptyPathsNotRelativeOnes) {
    // An empty HOME with no XDG_DATA_HOME leaves no data folder to build on, and the expectations
    // require empty paths rather than paths relative to the working folder.
    setenv("HOME", "", 1);
    unsetenv("XDG_DATA_HOME");
    for (const fs::path& p : {paths::current_user_storage_directory(), paths::settings_file(),
                              paths::vorlat_storage_directory(), paths::updater_storage_downloads_directory(),
                              paths::frontend_executable_path(), paths::updater_directory()}) {
        EXPECT_TRUE(p.empty()) << p;
    }
    EXPECT_EQ(paths::local_storage_directory(), "");
}

TEST_F(Paths, EmptyEntriesAndIdentifiers) {
    EXPECT_TRUE(paths::pro_equalizer_presets_file().empty());
    EXPECT_TRUE(paths::tessel_voice_presets_file().empty());
    EXPECT_EQ(paths::updater_public_key(), "");
    EXPECT_EQ(paths::backend_instance_lock_name(), "Quillmere_agent_instance_lock");
    EXPECT_EQ(paths::product_bundle_prefix(), "com.kestr.Quillmere.");
    std::string group = paths::secure_storage_access_group();
    // Only the text after the first ten characters is compared; the leading ten are not checked.
    EXPECT_EQ(group.substr(10), ".com.kestr.Quillmere.shared_items");
}

TEST_F(Paths, ConfigTemplateReplacesEveryTag) {
    EXPECT_EQ(paths::format_config_template("no tags here"), "no tags here");
    std::string front = paths::frontend_directory(), back = paths::backend_directory().string(),
                upd = paths::updater_directory().string();
    // Tags can sit next to each other and repeat, and the joined expectation shows that each
    // occurrence is replaced.
    EXPECT_EQ(paths::format_config_template("{frontend_root}/a {backend_root} {updater_root}{frontend_root} "
                                            "{backend_root}{updater_root}"),
              front + "/a " + back + " " + upd + front + " " + back + upd);
}

TEST(FormatTemplate, RescansFromTheStartButEndsWhenTheValueHoldsTheKey) {
    // Replacing the inner "{a}" turns "{{a}}" into "{a}", and the rescan from the start replaces
    // that as well, giving "a".
    EXPECT_EQ(paths::format_template("{{a}}", "{a}", "a"), "a") << "a replacement can form the key again";
    // Here the value holds the key itself, so rescanning would never end; instead each original
    // tag is replaced exactly once.
    EXPECT_EQ(paths::format_template("x{a}y{a}", "{a}", "<{a}>"), "x<{a}>y<{a}>");
    // An empty key leaves the text unchanged.
    EXPECT_EQ(paths::format_template("text", "", "v"), "text");
}

TEST_F(Paths, DumpAllLogsEachPathWithItsState) {
    thekogans::util::ScopedLogCapture capture;
    paths::dump_all();
    auto entries = capture.sink().entries();
    // In a fresh home each of the three logged paths is reported as NOT FOUND, as the loop below
    // requires.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].subsystem, "kestr_configuration");
    // rfind with position 0 serves as a starts-with test.
    EXPECT_EQ(entries[0].message.rfind("updater_storage_directory: ", 0), 0u);
    EXPECT_EQ(entries[2].message.rfind("supported_devices_file   : ", 0), 0u);
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.message.ends_with(" (NOT FOUND)\n")) << entry.message;
    }
}

} // namespace
