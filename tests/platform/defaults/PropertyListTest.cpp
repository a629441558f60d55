// Whole property-list documents: nested look-ups, damage read as absent and traced, the atomic integer
// writer.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/defaults/PropertyList.h"
#include "platform/defaults/SettingsFile.h"
#include "platform/logger/LogCapture.h"
#include "support/DamagedPlists.h"

namespace property_list_test {

namespace fs = std::filesystem;

// Read when a case runs: the test program moves HOME into a temporary folder of its own only once
// main starts, after every static of this file is made. A damaged file is traced once per run, so
// the cases that look for that trace name files of their own.
fs::path listFile(const char* name = "list.plist") {
    // HOME is read at each call, after main has moved it into the test's own folder.
    return fs::path(std::getenv("HOME")) / name;
}

TEST(PropertyListTest, NestedValuesAreFoundByTheirPath) {
    const fs::path kFile = listFile();
    std::ofstream(kFile) << R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>DeviceCache</key><dict>
            <key>00-1f-20-aa-bb-cc</key><dict>
                <key>VendorID</key><integer>1133</integer>
                <key>LowEnergyKeyboard</key><true/>
                <key>Name</key><string>K &amp; M</string>
                <key>Services</key><array><string>x</string></array>
            </dict>
        </dict></dict></plist>)";
    const auto root = platform::read_plist_dictionary(kFile);
    ASSERT_TRUE(root);
    // The lookup walks the key path through nested dictionaries. It returns null when a key is
    // missing or a step is not a dictionary, as with "deeper" under the integer VendorID.
    const auto* vendor = platform::plist_lookup(*root, {"DeviceCache", "00-1f-20-aa-bb-cc", "VendorID"});
    ASSERT_TRUE(vendor && vendor->integer());
    EXPECT_EQ(*vendor->integer(), 1133);
    const auto* name = platform::plist_lookup(*root, {"DeviceCache", "00-1f-20-aa-bb-cc", "Name"});
    ASSERT_TRUE(name && name->string());
    // The &amp; entity must come back decoded as a plain ampersand.
    EXPECT_EQ(*name->string(), "K & M");
    EXPECT_TRUE(platform::plist_lookup(*root, {"DeviceCache", "00-1f-20-aa-bb-cc", "LowEnergyKeyboard"}));
    EXPECT_FALSE(platform::plist_lookup(*root, {"DeviceCache", "00-1f-20-aa-bb-cc", "VendorID", "deeper"}));
    EXPECT_FALSE(platform::plist_lookup(*root, {"DeviceCache", "missing"}));
}

TEST(PropertyListTest, WrittenDictionaryReadsBackAndReplacesTheFile) {
    const fs::path kFile = listFile();
    std::ofstream(kFile) << "old";
    // "a<b" must be escaped to stay valid XML, and 2147483647 is the largest 32-bit int. Both must
    // survive the round trip exactly.
    const std::map<std::string, int> values{{"a<b", -1}, {"z", 2147483647}};
    // The error starts set, so the check below shows that a successful write clears it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    ASSERT_TRUE(platform::write_plist_integers(kFile, values, error));
    EXPECT_FALSE(error);
    // No ".tmp" sibling may remain once the write has replaced the old "old" content.
    EXPECT_FALSE(fs::exists(kFile.string() + ".tmp"));
    const auto root = platform::read_plist_dictionary(kFile);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->size(), 2u);
    EXPECT_EQ(*root->at("a<b").integer(), -1);
    EXPECT_EQ(*root->at("z").integer(), 2147483647);
    // A parent folder that does not exist makes the write fail with no_such_file_or_directory.
    EXPECT_FALSE(platform::write_plist_integers(kFile.parent_path() / "no" / "such.plist", values, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // A folder where the file belongs stays: the rename cannot replace it, and says why.
    const fs::path folder = kFile.parent_path() / "folder.plist";
    fs::create_directories(folder);
    EXPECT_FALSE(platform::write_plist_integers(folder, values, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
}

TEST(PropertyListTest, MissingOrForeignFilesReadAsAbsent) {
    const fs::path kFile = listFile();
    // A missing file and a folder path both read as absent.
    EXPECT_FALSE(platform::read_plist_dictionary(kFile.parent_path() / "missing.plist"));
    EXPECT_FALSE(platform::read_plist_dictionary(kFile.parent_path()));
    // One unknown element makes the whole document absent, not just its key.
    std::ofstream(kFile) << R"(<plist><dict><key>k</key><unknown/></dict></plist>)";
    EXPECT_FALSE(platform::read_plist_dictionary(kFile));
}

TEST(PropertyListTest, DictionariesNestedMoreThan64DeepReadAsAbsentAndAreTraced) {
    const fs::path kFile = listFile("nested.plist");
    // Captures warnings for this scope so the trace text can be searched.
    thekogans::util::ScopedLogCapture log(thekogans::util::LoggerMgr::Warning);
    const std::string traced = kFile.string() + " reads as absent";
    // nested_plist(63) must read and nested_plist(64) must not, so the depth limit falls between
    // the two. The trace is checked absent after the good read and present after the bad one.
    std::ofstream(kFile) << testsupport::nested_plist(63);
    EXPECT_TRUE(platform::read_plist_dictionary(kFile));
    EXPECT_FALSE(log.sink().contains(traced));
    std::ofstream(kFile) << testsupport::nested_plist(64);
    EXPECT_FALSE(platform::read_plist_dictionary(kFile));
    EXPECT_TRUE(log.sink().contains(traced));
}

TEST(PropertyListTest, FilesLargerThanTheSizeLimitReadAsAbsentAndAreTraced) {
    const fs::path kFile = listFile("oversized.plist");
    thekogans::util::ScopedLogCapture log(thekogans::util::LoggerMgr::Warning);
    const std::string traced = kFile.string() + " reads as absent: larger than 4194304 bytes";
    const std::string head = "<plist><dict><key>k</key><integer>1</integer></dict>";
    const std::string oversized = testsupport::oversized(head, "</plist>");
    std::string atTheLimit = oversized;
    // Erasing one byte just after the head leaves a copy one byte shorter than the oversized one,
    // and it must still read. This places the size limit between the two lengths.
    atTheLimit.erase(head.size(), 1);
    std::ofstream(kFile) << atTheLimit;
    EXPECT_TRUE(platform::read_plist_dictionary(kFile));
    EXPECT_FALSE(log.sink().contains(traced));
    std::ofstream(kFile) << oversized;
    EXPECT_FALSE(platform::read_plist_dictionary(kFile));
    // The raw file reader refuses the oversized file too, not only the plist parser.
    EXPECT_FALSE(platform::read_regular_file(kFile));
    EXPECT_TRUE(log.sink().contains(traced));
}

} // namespace property_list_test
