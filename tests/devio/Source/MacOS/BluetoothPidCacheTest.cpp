// The product-id cache and its ble_pids.xml: merging, saving only on change, damage (too deep or too
// large included) read as absent, a folder that cannot hold the file told once and never thrown, and
// the caches given one folder sharing its entries and its outage.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devio/Source/MacOS/BluetoothPidCache.h"
#include "platform/defaults/PropertyList.h"
#include "support/BadPaths.h"
#include "support/DamagedPlists.h"
#include "support/DevioTraceCapture.h"
#include "support/UnwritableFiles.h"

namespace {

using devio::BluetoothPidCache;
namespace fs = std::filesystem;

const std::string kA = "00-1f-20-aa-bb-cc";
const std::string kB = "00-1f-20-dd-ee-ff";
const std::string kC = "00-1f-20-12-34-56";

using testsupport::error_lines;

class BluetoothPidCacheTest : public ::testing::Test {
protected:
    BluetoothPidCacheTest() { fs::create_directories(folder); }

    void writeFile(const std::string& text) { std::ofstream(file) << text; }
    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
    }
    // What a file holds, nothing when it cannot be read.
    static std::map<std::string, int> written(const fs::path& at) {
        std::map<std::string, int> pids;
        for (const auto& [address, value] :
             platform::read_plist_dictionary(at).value_or(platform::PlistDictionary{})) {
            pids[address] = static_cast<int>(*value.integer());
        }
        return pids;
    }

    const fs::path folder = fs::path(std::getenv("HOME")) / "cache";
    const fs::path file = folder / BluetoothPidCache::kFileName;
    BluetoothPidCache cache;
};

TEST_F(BluetoothPidCacheTest, FileIsMergedOverMemoryAndWrittenBack) {
    writeFile(plist("<dict><key>" + kA + "</key><integer>45108</integer></dict>"));
    cache.store(kA, 0xB013);
    cache.store(kB, 0xB015);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    cache.setFolder(folder.string());
    const std::map<std::string, int> merged{{kA, 45108}, {kB, 0xB015}};
    EXPECT_EQ(cache.entries(), merged);
    const auto written = platform::read_plist_dictionary(file);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ(*written->at(kA).integer(), 45108);
    EXPECT_EQ(*written->at(kB).integer(), 0xB015);
    int pid = -1;
    EXPECT_TRUE(cache.lookup(kB, pid));
    EXPECT_EQ(pid, 0xB015);
    EXPECT_FALSE(cache.lookup("00-00-00-00-00-00", pid));
    EXPECT_EQ(pid, 0xB015) << "a miss leaves the answer alone";
}

TEST_F(BluetoothPidCacheTest, OnlyAChangeWritesAndOnlyWithAFolder) {
    cache.store(kA, 1);
    EXPECT_TRUE(fs::is_empty(folder)) << "no folder, no file";

    cache.setFolder(folder.string());
    ASSERT_TRUE(fs::exists(file));
    fs::remove(file);
    cache.store(kA, 1);
    EXPECT_FALSE(fs::exists(file)) << "unchanged";
    cache.store(kA, 2);
    EXPECT_TRUE(fs::exists(file));

    cache.setFolder("");
    fs::remove(file);
    cache.store(kB, 3);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(BluetoothPidCacheTest, DamagedFileReadsAsAbsentAndIsRewritten) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"NotWellFormed", plist("<dict><key>" + kA + "</key><integer>7</integer>")},
        {"RootIsAnArray", plist("<array><integer>7</integer></array>")},
        {"StringValue", plist("<dict><key>" + kA + "</key><integer>7</integer><key>" + kB +
                              "</key><string>7</string></dict>")},
        {"RealValue", plist("<dict><key>" + kA + "</key><real>7.5</real></dict>")},
        {"BeyondInt", plist("<dict><key>" + kA + "</key><integer>2147483648</integer></dict>")},
        {"NotANumber", plist("<dict><key>" + kA + "</key><integer>7x</integer></dict>")},
        {"Binary", "bplist00\x01\x02"},
        // Far deeper than any reader may recurse: without a bound the stack overflows.
        {"NestedFarBeyondTheDepthLimit",
         testsupport::nested_plist(20000, "<key>" + kA + "</key><integer>7</integer>")},
        {"LargerThanTheSizeLimit",
         testsupport::oversized(plist("<dict><key>" + kA + "</key><integer>7</integer></dict>"), "\n")},
    };
    testsupport::DevioTraceCapture capture;
    std::size_t told = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BluetoothPidCache fresh;
        fresh.store(kB, 9);
        writeFile(row.text);
        fresh.setFolder(folder.string());
        EXPECT_EQ(fresh.entries(), (std::map<std::string, int>{{kB, 9}})) << "nothing of the file is taken";
        const auto rewritten = platform::read_plist_dictionary(file);
        ASSERT_TRUE(rewritten);
        EXPECT_EQ(rewritten->size(), 1u);
        const std::string traces = capture.text();
        EXPECT_EQ(error_lines(traces, "MacOSBus cache file ~/cache/ble_pids.xml was damaged, rewrote it"),
                  ++told)
            << traces;
        EXPECT_EQ(error_lines(traces, "cannot be written"), 0u) << traces;
    }
}

// Shapes of a cache folder that cannot hold the file, each refused to root as well as to a user: the
// cache stays in memory, nothing throws, and one error line names the file and the system's reason,
// however often the cache is saved afterwards.
TEST_F(BluetoothPidCacheTest, FolderThatCannotHoldTheFileLeavesOneErrorLine) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& base)> make; // makes the shape, gives the cache folder
        std::errc reason;
    } cases[] = {
        // The name's lookup fails outright: exists() without an error code throws on these.
        {"FolderNameTooLong", [](const fs::path& base) { return base / std::string(300, 'd'); },
         std::errc::filename_too_long},
        {"FolderIsALoopOfLinks",
         [](const fs::path& base) {
             fs::create_symlink("devio_cache", base / "devio_cache");
             return base / "devio_cache";
         },
         std::errc::too_many_symbolic_link_levels},
        {"ParentIsARegularFile",
         [](const fs::path& base) {
             std::ofstream(base / "plain");
             return base / "plain" / "devio_cache";
         },
         std::errc::not_a_directory},
        // Present but not a file: not damage a rewrite mends, as the rename cannot replace a folder.
        {"FileIsAFolder",
         [](const fs::path& base) {
             fs::create_directories(base / "devio_cache" / BluetoothPidCache::kFileName / "inside");
             return base / "devio_cache";
         },
         std::errc::is_a_directory},
    };
    testsupport::DevioTraceCapture capture;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path base = folder / row.name;
        fs::create_directories(base);
        const fs::path shape = row.make(base);
        // Traces show the home folder as "~".
        const std::string shown =
            "~/" + (shape / BluetoothPidCache::kFileName).lexically_relative(std::getenv("HOME")).string();

        BluetoothPidCache fresh;
        fresh.store(kA, 1);
        EXPECT_NO_THROW(fresh.setFolder(shape.string()));
        fresh.store(kA, 2);
        fresh.store(kB, 3);
        EXPECT_NO_THROW(fresh.save());
        EXPECT_EQ(fresh.entries(), (std::map<std::string, int>{{kA, 2}, {kB, 3}}));

        const std::string traces = capture.text();
        EXPECT_EQ(error_lines(traces, shown), 1u) << traces;
        EXPECT_EQ(error_lines(traces, "MacOSBus cache file " + shown + " cannot be written (" +
                                          std::make_error_code(row.reason).message() + ")"),
                  1u)
            << traces;
        EXPECT_EQ(error_lines(traces, "damaged"), 0u) << traces;
    }
}

// Told once per outage: a write that succeeds again ends it, and the next failure is told anew.
TEST_F(BluetoothPidCacheTest, FailedWriteIsToldAgainAfterASuccessfulOne) {
    testsupport::DevioTraceCapture capture;
    const fs::path blocker = file; // a folder where the file belongs
    fs::create_directories(blocker);
    cache.setFolder(folder.string());
    cache.store(kA, 1);
    fs::remove(blocker);
    cache.store(kA, 2);
    EXPECT_EQ(platform::read_plist_dictionary(file)->size(), 1u);
    fs::remove(file);
    fs::create_directories(blocker);
    cache.store(kA, 3);
    cache.store(kA, 4);
    const std::string traces = capture.text();
    EXPECT_EQ(error_lines(traces, " cannot be written ("), 2u) << traces;
}

// Two buses over one folder: neither cache writes its own entries over the other's.
TEST_F(BluetoothPidCacheTest, CachesGivenOneFolderKeepEachOthersEntries) {
    BluetoothPidCache other;
    cache.store(kA, 1);
    cache.setFolder(folder.string());
    other.setFolder(folder.string());
    other.store(kB, 2);
    cache.store(kC, 3);

    const std::map<std::string, int> all{{kA, 1}, {kB, 2}, {kC, 3}};
    EXPECT_EQ(cache.entries(), all);
    EXPECT_EQ(other.entries(), all);
    EXPECT_EQ(written(file), all);
}

// The bus stack is rebuilt at each change of a bus switch, several times over at start-up, and each
// new bus's cache is given the folder, once more when the folder is given to the registered buses.
// An outage of the file is told once whichever cache meets it; what the caches store meanwhile is in
// the write that works, which ends the outage; the next one is told anew, to the cache that told the
// first.
TEST_F(BluetoothPidCacheTest, OutageOfTheFileIsToldOnceWhicheverCacheMeetsIt) {
    testsupport::DevioTraceCapture capture;
    for (const auto& row : testsupport::kUnwritableFiles) {
        SCOPED_TRACE(row.name);
        const fs::path shape = folder / row.name;
        const fs::path blocked = shape / BluetoothPidCache::kFileName;
        const std::string told =
            "MacOSBus cache file ~/cache/" + std::string(row.name) + "/ble_pids.xml cannot be written (" +
            std::make_error_code(row.reason).message() + "), keeping the cache in memory";
        fs::create_directories(shape);
        testsupport::run_without_permission_overrides([&] {
            row.block(blocked);
            BluetoothPidCache first;
            first.setFolder(shape.string());
            for (int rebuild = 0; rebuild < 3; ++rebuild) {
                BluetoothPidCache next;
                next.store(kA, 1);
                next.setFolder(shape.string());
                next.setFolder(shape.string());
                next.store(kB, rebuild);
            }
            std::string traces = capture.text();
            EXPECT_EQ(error_lines(traces, told), 1u) << traces;

            row.unblock(blocked);
            BluetoothPidCache mended;
            mended.setFolder(shape.string());
            EXPECT_EQ(written(blocked), (std::map<std::string, int>{{kA, 1}, {kB, 2}}));

            row.block(blocked);
            first.store(kC, 3);
            traces = capture.text();
            EXPECT_EQ(error_lines(traces, told), 2u) << traces;
            EXPECT_EQ(error_lines(traces, "/" + std::string(row.name) + "/"), 2u) << traces;
            row.unblock(blocked);
        });
    }
}

// Another folder is another file with an outage of its own; going back to the first while it still
// cannot be written tells nothing new.
TEST_F(BluetoothPidCacheTest, AnotherFolderHasAnOutageOfItsOwn) {
    testsupport::DevioTraceCapture capture;
    const fs::path other = folder / "other";
    for (const fs::path& blocked : {file, other / BluetoothPidCache::kFileName}) {
        fs::create_directories(blocked / "inside");
    }
    cache.setFolder(folder.string());
    cache.setFolder(other.string());
    cache.setFolder(folder.string());
    cache.store(kA, 1);

    const std::string traces = capture.text();
    EXPECT_EQ(error_lines(traces, "MacOSBus cache file ~/cache/ble_pids.xml cannot be written"), 1u)
        << traces;
    EXPECT_EQ(error_lines(traces, "MacOSBus cache file ~/cache/other/ble_pids.xml cannot be written"), 1u)
        << traces;
}

} // namespace
