/*
 * Exercises a crash kit that keeps its whole state as one JSON file in a folder under the
 * application-support folder. start() sets the DSN, database path and release, and requires init
 * to return 0. stored() parses the state file back so the cases can inspect it. The cases check
 * that settings, user, contexts and breadcrumbs are written with owner-only permissions and no
 * leftover file, that breadcrumbs are capped and stop after shutdown, that captured events carry a
 * stack, and that JSON of invalid UTF-8 is produced rather than thrown.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/crashkit/DatabaseCrashKit.h"
#include "platform/folders/UserFolders.h"

namespace database_crashkit_test {

using platform::CrashKit;
using platform::CrashValue;
using platform::DatabaseCrashKit;

class DatabaseCrashKitTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = platform::user_folder(platform::UserFolder::ApplicationSupport) / "sentry_db_test";
        ASSERT_TRUE(platform::create_folders(m_folder));
    }

    void start() {
        platform::CrashKitOptions options = kit.options_new();
        kit.options_set_dsn(options, "https://key@ingest.example/1234567");
        kit.options_set_database_path(options, m_folder.string());
        kit.options_set_release(options, "3.2.276959");
        ASSERT_EQ(kit.init(options), 0);
    }

    std::filesystem::path state_file() const { return m_folder / DatabaseCrashKit::kStateFileName; }

    CrashValue stored() const {
        std::ifstream file(state_file());
        return CrashValue::parse(file, nullptr, false);
    }

    DatabaseCrashKit kit;
    std::filesystem::path m_folder;
};

TEST_F(DatabaseCrashKitTest, RunningKitKeepsSettingsUserContextAndBreadcrumbsInItsFolder) {
    // A breadcrumb added before init is expected to be absent: afterwards the file holds only
    // "page".
    kit.add_breadcrumb(CrashKit::value_new_breadcrumb("default", "before start"));
    start();
    kit.set_user({{"id", "machine"}, {"username", ""}});
    kit.set_context("os", {{"name", "Linux"}});
    kit.add_breadcrumb(CrashKit::value_new_breadcrumb("default", "page"));

    CrashValue state = stored();
    EXPECT_EQ(state["settings"]["dsn"], "https://key@ingest.example/1234567");
    EXPECT_EQ(state["settings"]["release"], "3.2.276959");
    EXPECT_EQ(state["user"]["id"], "machine");
    EXPECT_EQ(state["contexts"]["os"]["name"], "Linux");
    ASSERT_EQ(state["breadcrumbs"].size(), 1u);
    EXPECT_EQ(state["breadcrumbs"][0]["message"], "page");

    struct stat info {};
    ASSERT_EQ(::stat(state_file().c_str(), &info), 0);
    // Only the permission bits are compared. The state file must be readable and writable by its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Exactly one entry in the folder means the state file is written without leaving a temporary
    // sibling behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1)
        << "no temporary file left";
}

TEST_F(DatabaseCrashKitTest, KeepsOnlyTheNewestBreadcrumbsAndNothingAfterShutdown) {
    start();
    // This adds kMaxBreadcrumbs + 5 crumbs named "0" to kMaxBreadcrumbs + 4. Keeping only the
    // newest drops "0" through "4". With a cap of 100, for example, messages "5" to "104" would
    // remain.
    for (std::size_t i = 0; i < DatabaseCrashKit::kMaxBreadcrumbs + 5; ++i) {
        kit.add_breadcrumb(CrashKit::value_new_breadcrumb("default", std::to_string(i)));
    }
    kit.shutdown();
    // Once shut down, this add must not reach the file, so the last stored crumb stays the final
    // one from the loop.
    kit.add_breadcrumb(CrashKit::value_new_breadcrumb("default", "after shutdown"));

    CrashValue crumbs = stored()["breadcrumbs"];
    ASSERT_EQ(crumbs.size(), DatabaseCrashKit::kMaxBreadcrumbs);
    EXPECT_EQ(crumbs.front()["message"], "5");
    EXPECT_EQ(crumbs.back()["message"], std::to_string(DatabaseCrashKit::kMaxBreadcrumbs + 4));
}

TEST_F(DatabaseCrashKitTest, CapturedEventIsStoredWithTheCallersStack) {
    start();
    CrashValue event = CrashKit::value_new_message_event(2, "sentry_singleton", "failed");
    kit.event_value_add_stacktrace(event);
    kit.capture_event(event);

    CrashValue events = stored()["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"]["formatted"], "failed");
    EXPECT_FALSE(events[0]["stacktrace"]["frames"].empty());
}

TEST(CrashKitValues, JsonOfTextThatIsNotUtf8IsMadeNotThrown) {
    CrashValue crumb = CrashKit::value_new_breadcrumb("default", std::string("bad \xff byte"));
    std::string json;
    EXPECT_NO_THROW(json = CrashKit::value_to_json(crumb));
    // Only the valid prefix is checked, so any replacement or escape of the 0xff byte passes.
    EXPECT_NE(json.find("bad "), std::string::npos);
}

} // namespace database_crashkit_test
