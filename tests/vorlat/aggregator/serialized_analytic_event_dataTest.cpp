/*
 * Tests the file that holds one stored event. Saving binds a folder, a group id and a file id to a
 * path and writes when a record is assigned; loading by path reads the file back. The file is JSON
 * with an optional batch header beside the event, or enciphered once a password is set. The tests
 * check the exact text written, how a loaded header is normalised and rewritten, and that reading
 * an enciphered file needs the password. They also check the permissions of new files, that
 * malformed ids give no path, and that a failed write keeps the old file.
 */
#include "vorlat/aggregator/serialized_analytic_event_data.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>

#include "support/TemporaryHome.h"
#include "support/VorlatFixture.h"

namespace serialized_analytic_event_data_test {

using kestr::vorlat::option_flag;
using kestr::vorlat::vorlat_event;
using kestr::vorlat::vorlat_option_flags;
using kestr::vorlat::aggregator::analytic_event_data;
using kestr::vorlat::aggregator::serialized_analytic_event_data;
using nlohmann::json;
namespace fs = std::filesystem;

// Well-formed ids: 64 lowercase hex characters and a lowercase UUID; the malformed-id test varies
// their case, length and separators.
const std::string kGroup = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
constexpr const char* kFileId = "0b5cbb8c-1f43-4c2a-9a55-0e6c1a4b7d10";
// Keys are in sorted order, as nlohmann::json writes objects, so this text can be compared with
// file contents byte for byte.
constexpr const char* kEvent = R"({"cat":"app","id":"run","pid":"c52b","ts":"2024-01-02T03:04:05Z","typ":"analytic"})";

vorlat_event run_event() {
    vorlat_event event;
    from_json(json::parse(kEvent), event);
    return event;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EventFile : public testsupport::VorlatFixture {
protected:
    fs::path folder() const { return home.root() / "batches"; }
    fs::path file() const { return folder() / kGroup / (std::string(kFileId) + ".json"); }
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    // Saves the record as the aggregator does: a file bound by ids, then the record assigned.
    serialized_analytic_event_data::result save(const analytic_event_data& record) {
        serialized_analytic_event_data stored(folder().string(), kGroup, kFileId);
        stored = record;
        return stored.get_last_save_result();
    }
    static void set_password(std::string password) {
        vorlat_option_flags::Instance().set_flag_value(option_flag::encryption_password, std::move(password));
    }

    testsupport::TemporaryHome home;
};

TEST_F(EventFile, HeaderAndConsentInThePlainFile) {
    analytic_event_data headed(run_event(), nullptr, false);
    // A header with consent false is written ahead of the event; below, a consenting record
    // without a header writes the event alone over the same file.
    headed.add_batch_header(nullptr);
    const auto saved = save(headed);
    EXPECT_TRUE(saved.first);
    EXPECT_EQ(saved.second, fs::file_size(file()));
    EXPECT_EQ(read_file(file()), std::string(R"({"batch":{"consent":false},"evt":)") + kEvent + "}");

    save(analytic_event_data(run_event(), nullptr, true));
    EXPECT_EQ(read_file(file()), std::string(R"({"evt":)") + kEvent + "}");
}

TEST_F(EventFile, ReadingNormalisesConsentAndRefusesEmptyEvents) {
    // A consent given as the string "true" is not the boolean and reads as false. Loading rewrites
    // the file with the header's keys sorted and consent false.
    write(std::string(R"({"batch":{"consent":"true","app":"dfu"},"evt":)") + kEvent + "}");
    serialized_analytic_event_data loaded(file().string());
    EXPECT_TRUE(loaded.get_last_load_result().first);
    EXPECT_FALSE(loaded.get_consent());
    EXPECT_EQ(loaded.get_batch_header(), json::parse(R"({"app":"dfu","consent":false})"));
    EXPECT_EQ(read_file(file()), std::string(R"({"batch":{"app":"dfu","consent":false},"evt":)") + kEvent + "}");

    // A file with a header but no event fails to load and logs one error.
    write(R"({"batch":{"consent":true}})");
    serialized_analytic_event_data empty(file().string());
    EXPECT_FALSE(empty.get_last_load_result().first);
    EXPECT_EQ(log.count("error", "JSON data from analytic event data file resulted in empty event data. \n"), 1);
}

TEST_F(EventFile, PasswordEnciphersOnRewriteAndIsNeededToRead) {
    write(std::string(R"({"evt":)") + kEvent + "}");
    // Loading a plain file with a password set rewrites it enciphered: it then starts with the
    // marker checked below, and the load result's size is that of the new file.
    set_password("password");
    serialized_analytic_event_data plain(file().string());
    EXPECT_TRUE(plain.get_last_load_result().first);
    EXPECT_EQ(read_file(file()).substr(0, 4), "SEFH");
    EXPECT_EQ(plain.get_last_load_result().second, fs::file_size(file()));

    // With an empty password the enciphered file cannot be read.
    set_password("");
    serialized_analytic_event_data enciphered(file().string());
    EXPECT_FALSE(enciphered.get_last_load_result().first);
    EXPECT_EQ(log.count("error", "Cannot load analytic event data file. Exception: cipher not initialized\n"), 1);
}

TEST_F(EventFile, NewGroupFolderIsPrivate) {
    save(analytic_event_data(run_event(), nullptr, true));
    // The new group folder is owner-only (0700) and the file owner read and write (0600).
    EXPECT_EQ(fs::status(file().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EventFile, MalformedIdsFormNoPath) {
    const std::string upper(64, 'A');
    const struct {
        std::string group;
        std::string file;
    } cases[] = {
        {"../x", kFileId},
        {upper, kFileId},
        {kGroup.substr(1), kFileId},
        {kGroup, "0b5cbb8c-1f43-4c2a-9a55/0e6c1a4b7d10"},
        {kGroup, "../../../0b5cbb8c-1f43-4c2a-9a55-0e6c"},
        {kGroup, "0B5CBB8C-1F43-4C2A-9A55-0E6C1A4B7D10"},
    };
    // Six id pairs break the form: a traversal or uppercase group id, one a character short, a
    // file id with a slash or a traversal, and an uppercase UUID. None yields a path or a save,
    // nothing appears in the folder or beside the fixture's own folders, and each logs one error.
    fs::create_directories(folder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group + " " + c.file);
        EXPECT_TRUE(serialized_analytic_event_data::generate_file_path(folder().string(), c.group, c.file).empty());
        serialized_analytic_event_data stored(folder().string(), c.group, c.file);
        stored = analytic_event_data(run_event(), nullptr, true);
        EXPECT_FALSE(stored.get_last_save_result().first);
    }
    EXPECT_TRUE(fs::is_empty(folder()));
    for (const auto& entry : fs::directory_iterator(home.root())) {
        EXPECT_TRUE(entry.path() == folder() || entry.path() == home.home() ||
                    entry.path() == home.runtime() ||
                    (entry.path() == home.scratch() && fs::is_empty(entry.path())))
            << entry.path();
    }
    EXPECT_EQ(log.count("error", "Unable to write analyic event data to file.\n"), 6);
}

TEST_F(EventFile, WriteFailingMidwayLeavesTheOldFileWhole) {
    write(std::string(R"({"evt":)") + kEvent + "}");
    vorlat_event big = run_event();
    big.properties = json({{"blob", std::string(4096, 'b')}}).dump();

    // Writes past 100 bytes fail now, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    // Made, and the old text read, before the limit is lowered, so only the assignment meets the
    // 100-byte limit, which the 4096-byte property passes.
    serialized_analytic_event_data stored(folder().string(), kGroup, kFileId);
    const std::string old = read_file(file());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    stored = analytic_event_data(big, nullptr, true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(stored.get_last_save_result().first);
    // The old file is intact and no temporary sibling is left in the group folder.
    EXPECT_EQ(read_file(file()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1)
        << "no sibling left behind";
}

} // namespace serialized_analytic_event_data_test
