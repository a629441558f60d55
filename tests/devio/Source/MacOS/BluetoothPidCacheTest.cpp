// The product-id cache and its ble_pids.xml: merging, saving only on change, damage (too deep or too
// large included) read as absent.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "devio/Source/MacOS/BluetoothPidCache.h"
#include "platform/defaults/PropertyList.h"
#include "support/DamagedPlists.h"

namespace {

using devio::BluetoothPidCache;
namespace fs = std::filesystem;

const std::string kA = "00-1f-20-aa-bb-cc";
const std::string kB = "00-1f-20-dd-ee-ff";

class BluetoothPidCacheTest : public ::testing::Test {
protected:
    BluetoothPidCacheTest() { fs::create_directories(folder); }

    void writeFile(const std::string& text) { std::ofstream(file) << text; }
    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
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
    }
}

} // namespace
