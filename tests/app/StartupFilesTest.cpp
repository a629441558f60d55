// Every settings, cache and consent file read at start-up is read one way: a path that is no readable
// regular file, and a file nested deeper than the limit, read as absent and are told once as damaged.

#include <QString>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "app/ExecutableFolder.h"
#include "app/OstraHost.h"
#include "app/Settings.h"
#include "app/analytics/analytic_event_dispatcher.h"
#include "platform/defaults/DamagedFiles.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/folders/UserFolders.h"
#include "support/BadPaths.h"
#include "support/DamagedPlists.h"
#include "tests/app/QtTestEnvironment.h"

namespace startup_files_test {

namespace fs = std::filesystem;

using testsupport::BadPath;

// Describes one start-up file reader: where its file lives, whether a read took the file's
// content, and how to build a nested file it would read.
struct Reader {
    const char* name;
    std::function<fs::path()> path;
    // True when the reader took what the file holds.
    std::function<bool()> reads;
    // A file nested `levels` deep that holds what `reads` takes; null for a format without nesting.
    std::function<std::string(std::size_t levels)> nested;
};

// True when the domain's defaults hold an integer under the key.
std::function<bool()> userDefault(const char* domain, const char* key) {
    return [domain, key] { return platform::UserDefaults(domain).read_integer(key).has_value(); };
}

std::function<std::string(std::size_t)> nestedPlist(const char* key) {
    return [key](std::size_t levels) {
        // The key with the integer 3 is the content that the matching userDefault or plist check
        // looks for.
        return testsupport::nested_plist(levels, std::string("<key>") + key + "</key><integer>3</integer>");
    };
}

std::function<std::string(std::size_t)> nestedJson(const char* members) {
    return [members](std::size_t levels) { return testsupport::nested_json(levels, members); };
}

// Six readers in all. SettingsIni has no nested builder, so it takes part only in the bad-path
// cases.
const Reader kReaders[] = {
    {"UserDefaults", [] { return platform::UserDefaults("kestrane_dfu").path(); },
     userDefault("kestrane_dfu", "AnalyticsLevel"), nestedPlist("AnalyticsLevel")},
    {"TraceLogSettings", [] { return platform::UserDefaults("com.kestrane.xlog").path(); },
     userDefault("com.kestrane.xlog", "com.kestrane.dfu.loggingLevel"),
     nestedPlist("com.kestrane.dfu.loggingLevel")},
    {"SettingsIni", [] { return ExecutableFolder::get() / g_setting_config_file; },
     [] { return !Settings().getHost().isEmpty(); }, nullptr},
    {"AnalyticsRegistry",
     [] {
         return platform::user_folder(platform::UserFolder::ApplicationSupport) /
                "Kestrane/kaclient/registry.json";
     },
     [] { return !analytic_event_dispatcher("0.0.0", false, QString(), false).get_ka_client_id().empty(); },
     nestedJson(R"("ClientId":"ka-42",)")},
    {"OstraConsent", [] { return fs::path(OstraHost::settingsFilePath()); },
     [] {
         bool consent = false;
         QString error;
         return OstraHost::readConsent(OstraHost::settingsFilePath(), consent, error);
     },
     nestedJson(R"("analytics":{"enabled":true},)")},
    // The Panora host's consent and the device library's caches.
    {"PropertyList", [] { return fs::path(std::getenv("HOME")) / "consent.plist"; },
     [] {
         return platform::read_plist_dictionary(fs::path(std::getenv("HOME")) / "consent.plist").has_value();
     },
     nestedPlist("analytics")},
};

class StartupFile : public ::testing::Test {
protected:
    StartupFile() {
        // Each test gets its own bin folder, created so that SettingsIni's file has a parent
        // folder.
        ExecutableFolder::set(environment.tmp() / "bin");
        fs::create_directories(ExecutableFolder::get());
        // The listener keeps every damage report so that a test can check there was exactly one.
        platform::DamagedFiles::instance().set_listener(
            [this](const std::string& file, const std::string& fault) {
                told.push_back(file + ": " + fault);
            });
    }
    ~StartupFile() override {
        // The listener captures this, so it is cleared before the fixture is destroyed.
        platform::DamagedFiles::instance().set_listener({});
        ExecutableFolder::set({});
    }

    testsupport::QtTestEnvironment environment;
    std::vector<std::string> told;
};

struct BadPathCase {
    const Reader* reader;
    BadPath shape;
};

// Names a case in gtest's failure output by its reader and the shape of its path.
void PrintTo(const BadPathCase& c, std::ostream* out) {
    *out << c.reader->name << " " << testsupport::name_of(c.shape);
}

class BadPathReads : public StartupFile, public ::testing::WithParamInterface<BadPathCase> {};

// Read twice: the file is told once, with what it is.
TEST_P(BadPathReads, AsAbsentWithoutWaitingAndIsToldOnce) {
    const Reader& reader = *GetParam().reader;
    const fs::path path = reader.path();
    // Puts the bad shape, such as a folder or a FIFO, where the reader's file should be.
    testsupport::plant(GetParam().shape, path);
    bool read = true;
    EXPECT_TRUE(testsupport::reads_in_bound(GetParam().shape, path, [&] {
        read = reader.reads();
        // Reads twice; the || keeps read true if either read took something.
        read = reader.reads() || read;
    })) << "the reader waits on the path";
    EXPECT_FALSE(read);
    // Exactly one report, made of the path and the shape's fault text, even after two reads.
    EXPECT_EQ(told, std::vector<std::string>{path.string() + ": " + testsupport::fault_of(GetParam().shape)});
}

// Six readers times four shapes make 24 cases.
std::vector<BadPathCase> badPathCases() {
    std::vector<BadPathCase> cases;
    for (const Reader& reader : kReaders) {
        for (const BadPath shape :
             {BadPath::Folder, BadPath::LinkToDevZero, BadPath::Fifo, BadPath::Unreadable}) {
            cases.push_back({&reader, shape});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachReader, BadPathReads, ::testing::ValuesIn(badPathCases()), [](const auto& info) {
    // Case names join the reader's name and the shape's name with an underscore.
    return std::string(info.param.reader->name) + "_" + testsupport::name_of(info.param.shape);
});

struct NestingCase {
    const Reader* reader;
    std::size_t levels; // below the outermost container
};

void PrintTo(const NestingCase& c, std::ostream* out) {
    *out << c.reader->name << " " << c.levels;
}

class NestedFileReads : public StartupFile, public ::testing::WithParamInterface<NestingCase> {};

// 64 containers, the outermost one included, are read; one more and the file is damaged. The deepest
// file is far beyond what a recursive reader's stack would take.
TEST_P(NestedFileReads, OnlyWithinTheDepthLimit) {
    const Reader& reader = *GetParam().reader;
    const fs::path path = reader.path();
    fs::create_directories(path.parent_path());
    // Binary mode writes the nested text byte for byte.
    std::ofstream(path, std::ios::binary) << reader.nested(GetParam().levels);
    // 63 levels plus the outermost container make 64 and are read. 64 and 65 levels go one and two
    // past that, and 20000 goes far past.
    const bool within = GetParam().levels < platform::kDeepestNesting;
    EXPECT_EQ(reader.reads(), within);
    // The second read checks that the damage is not reported again.
    EXPECT_EQ(reader.reads(), within);
    if (within) {
        EXPECT_EQ(told, std::vector<std::string>{});
    } else {
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind(path.string() + ": ", 0), 0u) << told[0];
        // The fault text names the depth limit of 64.
        EXPECT_NE(told[0].find("nested more than 64 deep"), std::string::npos) << told[0];
    }
}

std::vector<NestingCase> nestingCases() {
    std::vector<NestingCase> cases;
    for (const Reader& reader : kReaders) {
        for (const std::size_t levels :
             {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{20000}}) {
            // Readers without a nested builder, here only SettingsIni, are skipped. That leaves 5
            // readers times 4 depths, 20 cases.
            if (reader.nested) {
                cases.push_back({&reader, levels});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachReader, NestedFileReads, ::testing::ValuesIn(nestingCases()),
                         [](const auto& info) {
                             // Case names join the reader's name and the depth with an underscore.
                             return std::string(info.param.reader->name) + "_" +
                                    std::to_string(info.param.levels);
                         });

} // namespace startup_files_test
