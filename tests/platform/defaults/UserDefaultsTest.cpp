/*
 * Tests a reader of per-domain preference lists. A domain maps to "<domain>.plist" in the
 * XDG_CONFIG_HOME folder, and each read_* call reads the file again and converts the value of a
 * key by its kind. The write() and plist_with() helpers place a one-dictionary plist with a decoy
 * key ahead of "k". The cases cover conversions, documents that cannot be read, damage told once
 * per file through DamagedFiles, a fifo or folder at the file's path, and a relative HOME without
 * XDG_CONFIG_HOME.
 */
#include "platform/defaults/UserDefaults.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "platform/defaults/DamagedFiles.h"
#include "support/DamagedPlists.h"
#include "support/PlantedFifo.h"

namespace {

using platform::UserDefaults;

// Creates the parent folders first, and truncates the file so each call leaves only the new
// content.
void write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

std::string plist_with(const std::string& value) {
    // The "other" key comes before "k", so a lookup has to match by key rather than take the first
    // value.
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>other</key><true/>\n"
           "<key>k</key>\n  " +
           value + "\n</dict></plist>\n";
}

TEST(UserDefaults, DomainLivesInThePreferencesFolder) {
    EXPECT_EQ(UserDefaults("com.kestrane.xlog").path(),
              std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.kestrane.xlog.plist");
    EXPECT_EQ(UserDefaults::standard().domain(), "platform_defaults_test");
}

TEST(UserDefaults, ValuesConvertByKind) {
    struct Case {
        const char* value;
        std::optional<bool> asBool;
        std::optional<std::int64_t> asInteger;
        std::optional<double> asReal;
        std::optional<std::string> asString;
    };
    // The columns give the expected bool, integer, real and string reads; nullopt means that read
    // must fail. Integer 0 reads as false, "010" reads as 10 rather than 8, "0x10" reads as 16,
    // and 2.5 reads as integer 2. The string " YES " reads as true but not as a number. The empty
    // string reads only as a string.
    const Case cases[] = {
        {"<true/>", true, 1, 1.0, std::nullopt},
        {"<false/>", false, 0, 0.0, std::nullopt},
        {"<integer>42</integer>", true, 42, 42.0, std::nullopt},
        {"<integer>-3</integer>", true, -3, -3.0, std::nullopt},
        {"<integer>0</integer>", false, 0, 0.0, std::nullopt},
        {"<integer>010</integer>", true, 10, 10.0, std::nullopt}, // not octal
        {"<integer>0x10</integer>", true, 16, 16.0, std::nullopt},
        {"<integer>x</integer>", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"<real>2.5</real>", true, 2, 2.5, std::nullopt},
        {"<string>7</string>", true, 7, 7.0, "7"},
        {"<string> YES </string>", true, std::nullopt, std::nullopt, " YES "},
        {"<string>false</string>", false, std::nullopt, std::nullopt, "false"},
        {"<string>dark</string>", std::nullopt, std::nullopt, std::nullopt, "dark"},
        {"<string></string>", std::nullopt, std::nullopt, std::nullopt, ""},
        {"<date>2026-01-01T00:00:00Z</date>", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"<array><integer>1</integer></array>", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    const UserDefaults defaults("com.example.test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Every row rewrites the same file, so each read sees only that row's value.
        write(defaults.path(), plist_with(c.value));
        EXPECT_EQ(defaults.read_bool("k"), c.asBool);
        EXPECT_EQ(defaults.read_integer("k"), c.asInteger);
        EXPECT_EQ(defaults.read_real("k"), c.asReal);
        EXPECT_EQ(defaults.read_string("k"), c.asString);
    }
}

TEST(UserDefaults, UnreadableFilesReadAsAbsent) {
    const UserDefaults defaults("com.example.test");
    const std::string files[] = {
        "", "bplist00\x01\x02\x03 binary list",
        "<plist><dict><key>k</key><integer>1</integer>", // cut short
        "<dict><key>k</key><integer>1</integer></dict>", // no plist element
    };
    EXPECT_EQ(defaults.read_integer("k"), std::nullopt); // no file at all
    for (const std::string& content : files) {
        SCOPED_TRACE(content);
        write(defaults.path(), content);
        EXPECT_EQ(defaults.read_integer("k"), std::nullopt);
    }
    write(defaults.path(), plist_with("<integer>1</integer>"));
    // With a sound file, a missing key is still absent while "k" reads as 1, showing the earlier
    // absences came from the contents.
    EXPECT_EQ(defaults.read_integer("missing"), std::nullopt);
    EXPECT_EQ(defaults.read_integer("k"), 1);
}

// Each lookup reads the file again; a damaged file, or a value that does not read as the kind asked
// for, is still told once per run, and the file is left as it is.
TEST(UserDefaults, DamagedOrWrongTypedFilesAreToldOncePerFile) {
    std::vector<std::string> told;
    // The listener writes into a local vector, so it is removed again at the end of the case.
    platform::DamagedFiles::instance().set_listener(
        [&told](const std::string& file, const std::string& fault) { told.push_back(file + ": " + fault); });
    struct Case {
        const char* domain;
        std::string content;
        const char* fault; // null: a sound file
    };
    const std::string sound = plist_with("<string>dark</string>");
    const std::string tail = "</dict></plist>\n";
    // Each case uses its own domain, because a damaged file is told only once per run.
    const Case cases[] = {
        {"com.example.sound", sound, nullptr},
        {"com.example.cut", "<plist><dict><key>k</key><string>dark</string>", "Start-end tags mismatch"},
        {"com.example.binary", "bplist00\x01\x02", "No document element found"},
        {"com.example.nodict", "<plist><string>dark</string></plist>", "no plist of one dictionary"},
        {"com.example.oversized", testsupport::oversized(sound.substr(0, sound.size() - tail.size()), tail),
         "larger than 4194304 bytes"},
        {"com.example.wrongtype", plist_with("<integer>7</integer>"),
         "the value of \"k\" is a <integer> that does not read as a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        told.clear();
        const UserDefaults defaults(c.domain);
        write(defaults.path(), c.content);
        // Three lookups per file must still produce at most one told line.
        for (int lookup = 0; lookup < 3; ++lookup) {
            EXPECT_EQ(defaults.read_string("k"), c.fault ? std::nullopt : std::optional<std::string>("dark"));
        }
        EXPECT_EQ(told, c.fault ? std::vector<std::string>{defaults.path().string() + ": " + c.fault}
                                : std::vector<std::string>{});
        std::ifstream in(defaults.path(), std::ios::binary);
        // The bytes are compared exactly, so any repair or rewrite of the file would fail here.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content)
            << "the file is never rewritten";
    }
    platform::DamagedFiles::instance().set_listener({});
}

TEST(UserDefaults, PathsThatAreNotRegularFilesReadAsAbsent) {
    const UserDefaults fifo("com.example.fifo");
    testsupport::PlantedFifo planted(fifo.path());
    // read starts at 1, so nullopt afterwards shows the call both returned and assigned.
    std::optional<std::int64_t> read = 1;
    // A fifo at the file's path must not block the read waiting for a writer; returns_in_bound
    // bounds the wait.
    EXPECT_TRUE(planted.returns_in_bound([&] { read = fifo.read_integer("k"); }))
        << "the read waits for a writer";
    EXPECT_EQ(read, std::nullopt);

    const UserDefaults folder("com.example.folder");
    std::filesystem::create_directories(folder.path());
    EXPECT_EQ(folder.read_integer("k"), std::nullopt);
}

TEST(UserDefaults, NoPreferencesFolderWithoutAbsoluteHome) {
    // These environment changes last for the rest of the process. With no XDG_CONFIG_HOME and a
    // relative HOME, the path is empty and reads are absent.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "relative", 1);
    EXPECT_TRUE(UserDefaults("com.example.test").path().empty());
    EXPECT_EQ(UserDefaults("com.example.test").read_bool("k"), std::nullopt);
}

} // namespace
