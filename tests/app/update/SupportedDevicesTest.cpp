// The firmware catalogue: the resource paths of its rows, the checksum report over the embedded
// tree, and the safety of its product ids.

#include "app/update/SupportedDevices.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/ReceiverTable.h"
#include "kestr/util/src/crypto.h"
#include "support/SimulatedReceiver.h"

namespace {

namespace fs = boost::filesystem;

constexpr unsigned kVendor = 0x046D;
constexpr unsigned kTestIdFirst = 0xFF00;
constexpr unsigned kTestIdLast = 0xFFFE;

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string report_path(const std::string& name) {
    return (fs::path(std::getenv("HOME")) / name).string();
}

// Every image path the catalogue names, in report order, with repeats.
std::vector<std::string> image_paths(const SupportedDevices& catalogue, bool devices) {
    std::vector<std::string> paths;
    if (devices) {
        for (const auto& row : catalogue.getSupportedDevices()) {
            paths.push_back(row.mainFwPath);
            paths.push_back(row.softDeviceFwPath);
        }
    } else {
        for (const auto& row : catalogue.getSupportedReceivers()) {
            paths.push_back(row.fwPath);
            paths.push_back(row.signaturePath);
            paths.push_back(row.softDeviceFwPath);
        }
    }
    paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
    return paths;
}

std::string summary(const char* kind, std::size_t passed, std::size_t failed) {
    return std::string("# Number of ") + kind + " FW passed: " + std::to_string(passed) +
           ", failed: " + std::to_string(failed);
}

// The report's lines for images: digest and path.
std::map<std::string, std::string> digests_by_path(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> found;
    for (const auto& line : lines) {
        const auto gap = line.find("  ");
        if (line.empty() || line[0] == '#' || gap == std::string::npos) {
            continue;
        }
        found[line.substr(gap + 2)] = line.substr(0, gap);
    }
    return found;
}

TEST(SupportedDevicesTest, RowsGetTheResourcePathsOfTheirImages) {
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    DeviceInfo byFirstPid{0xFF60, 0xFF70, true, 3, {"MPM", 0x12, 0x03, 0x21}, {"", 0, 0, 0x9F}, {}, {}};
    DeviceInfo bySecondPid{0, 0xFF75, true, 3, {"MPK", 0x123, 0x4, 0x10000}, {}, {}, {}};
    ReceiverInfo plain{0xFF49, 0xFFB0, {"BL", 0, 1, 0}, {"RQR", 0x12, 0x0A, 0x2B}, {}, PACKAGE_HEX, {}, {}, {}};
    ReceiverInfo signedHex = plain;
    signedHex.packageType = PACKAGE_SIGNED_HEX;
    ReceiverInfo dfu = plain;
    dfu.packageType = PACKAGE_DFU;
    const SupportedDevices catalogue({byFirstPid, bySecondPid}, {plain, signedHex, dfu});
    const auto devices = catalogue.getSupportedDevices();
    const auto receivers = catalogue.getSupportedReceivers();
    const Case cases[] = {
        {"main image", devices[0].mainFwPath, ":/firmware/prod/devices/FF60/MPM12.03_B0021.dfu"},
        {"soft device of a build alone", devices[0].softDeviceFwPath, ":/firmware/prod/devices/FF60/00.00_B009F.dfu"},
        {"pid 0 takes the second pid, wide fields in full", devices[1].mainFwPath,
         ":/firmware/prod/devices/FF75/MPK123.04_B10000.dfu"},
        {"no soft device, no path", devices[1].softDeviceFwPath, ""},
        {"HEX image", receivers[0].fwPath, ":/firmware/prod/receivers/FF49/RQR12.0A_B002B.hex"},
        {"HEX has no signature", receivers[0].signaturePath, ""},
        {"signed HEX image", receivers[1].fwPath, ":/firmware/prod/receivers/FF49/RQR12.0A_B002B.hex"},
        {"its signature", receivers[1].signaturePath, ":/firmware/prod/receivers/FF49/RQR12.0A_B002B.pkcs1"},
        {"DFU image", receivers[2].fwPath, ":/firmware/prod/receivers/FF49/RQR12.0A_B002B.dfu"},
        {"DFU has no signature", receivers[2].signaturePath, ""},
        {"receiver without soft device", receivers[1].softDeviceFwPath, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path, c.expected) << c.name;
    }
}

TEST(SupportedDevicesTest, TheEmbeddedTreeVerifiesAndItsDigestsAreThoseOfTheGeneratedFiles) {
    const SupportedDevices catalogue;
    const std::string report = report_path("checksums.txt");
    ASSERT_TRUE(catalogue.verifyResources("9.8.7", report));

    const auto lines = lines_of(report);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# App version: 9.8.7");
    EXPECT_EQ(lines[1], "# Supported devices count: 15");
    EXPECT_EQ(lines[2], "# Supported receivers count: 17");
    const auto devicePaths = image_paths(catalogue, true);
    const auto receiverPaths = image_paths(catalogue, false);
    EXPECT_EQ(devicePaths.size(), 20u);
    EXPECT_EQ(lines.size(), 3 + devicePaths.size() + receiverPaths.size() + 2);
    EXPECT_EQ(lines[lines.size() - 2], summary("device", devicePaths.size(), 0));
    EXPECT_EQ(lines[lines.size() - 1], summary("receiver", receiverPaths.size(), 0));
    const auto digests = digests_by_path(lines);
    ASSERT_FALSE(digests.empty());
    for (const auto& [path, digest] : digests) {
        const fs::path file = fs::path(DFU_EMBEDDED_FIRMWARE_DIR) / path.substr(2);
        EXPECT_EQ(digest, kestr::util::crypto::sha256(file)) << path;
    }
}

// Each failure of the check is told in one line on standard error, as the command line that asked
// for the check learns of it there.
TEST(SupportedDevicesTest, AMissingImageFailsTheReportWhichStillListsEveryOtherFile) {
    auto devices = g_productionDevices;
    devices[1].mainFw.build += 1; // no such image is embedded
    const SupportedDevices catalogue(devices, g_productionReceivers);
    const std::string report = report_path("checksums.txt");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(catalogue.verifyResources("1", report));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FW resource verification failed. See checksum file for details: " + report + "\n");

    const auto lines = lines_of(report);
    const std::string missing = catalogue.getSupportedDevices()[1].mainFwPath;
    const auto devicePaths = image_paths(catalogue, true);
    const auto receiverPaths = image_paths(catalogue, false);
    EXPECT_EQ(lines[lines.size() - 2], summary("device", devicePaths.size() - 1, 1));
    EXPECT_EQ(lines[lines.size() - 1], summary("receiver", receiverPaths.size(), 0));
    const auto digests = digests_by_path(lines);
    for (const auto& path : devicePaths) {
        ASSERT_EQ(digests.count(path), 1u) << path;
        EXPECT_EQ(digests.at(path).empty(), path == missing) << path;
    }
    for (const auto& path : receiverPaths) {
        EXPECT_EQ(digests.count(path), 1u) << path;
    }
}

TEST(SupportedDevicesTest, AReportThatCannotBeCreatedFailsBeforeAnythingIsHashed) {
    const std::string blocker = report_path("a-file");
    std::ofstream(blocker) << "in the way";
    const std::string report = blocker + "/checksums.txt";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SupportedDevices().verifyResources("1", report));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create checksum file \"" + report + "\". Reason: Not a directory\n");
    EXPECT_FALSE(fs::exists(report));
}

// A report that opens but cannot be written whole is no report: the check fails.
TEST(SupportedDevicesTest, AReportThatCannotBeWrittenFailsTheCheck) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SupportedDevices().verifyResources("1", "/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to write checksum file \"/dev/full\". Reason: ", 0),
              0u);
}

// No row may ever match a device on a user's desk: every id is one the platform never reports,
// and the receivers are those the library and the older engine list as the catalogue's.
TEST(SupportedDevicesTest, EveryIdIsATestIdAndEveryReceiverIsAListedOne) {
    const auto inRange = [](unsigned id) { return id == 0 || (id >= kTestIdFirst && id <= kTestIdLast); };
    for (const auto& row : g_productionDevices) {
        EXPECT_TRUE(inRange(row.pid)) << std::hex << row.pid;
        EXPECT_TRUE(inRange(row.secondPid)) << std::hex << row.secondPid;
        EXPECT_TRUE(row.pid != 0 || row.secondPid != 0);
    }
    std::set<unsigned> receiverPids;
    for (const auto& row : g_productionReceivers) {
        EXPECT_TRUE(row.pid != 0 && inRange(row.pid)) << std::hex << row.pid;
        EXPECT_TRUE(row.bootloaderPid != 0 && inRange(row.bootloaderPid)) << std::hex << row.bootloaderPid;
        receiverPids.insert(row.pid);
        const auto& table = devio::ReceiverTable::rows();
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&row](const auto& listed) {
            return static_cast<unsigned>(listed.pid) == row.pid && listed.catalogue &&
                   listed.legacy_kind != devio::ReceiverTable::kNoLegacyKind;
        })) << std::hex << row.pid;
        const auto& bootloaders = devio::ReceiverTable::dfu_rows();
        EXPECT_TRUE(std::any_of(bootloaders.begin(), bootloaders.end(), [&row](const auto& listed) {
            return listed.kind == 3 && listed.key == ((kVendor << 16) | row.bootloaderPid) && listed.catalogue;
        })) << std::hex << row.bootloaderPid;
    }
    EXPECT_EQ(receiverPids.size(), 7u);
    for (const unsigned pid : receiverPids) {
        EXPECT_TRUE(is_catalogue_receiver_pid(pid));
    }
    EXPECT_FALSE(is_catalogue_receiver_pid(g_productionDevices[0].pid));
}

// The wizard picks a receiver's row by its bootloader's version: the simulated receivers must find one.
TEST(SupportedDevicesTest, EveryReceiverIdHasARowForTheSimulatedBootloader) {
    const unsigned simulated = testsupport::LegacyReceiverAnswers{}.bootloader_major;
    std::set<unsigned> ids;
    std::set<unsigned> covered;
    for (const auto& row : g_productionReceivers) {
        ids.insert(row.pid);
        if (row.bootloaderFw.minor == simulated) {
            covered.insert(row.pid);
        }
    }
    EXPECT_EQ(covered, ids);
}

} // namespace
