// The firmware catalogue: the resource paths of its rows, the checksum report over the embedded
// tree, and the safety of its product ids.

#include "app/update/SupportedDevices.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/ReceiverTable.h"
#include "kestr/util/src/crypto.h"
#include "platform/folders/FileDescriptor.h"
#include "support/Eventually.h"
#include "support/FileSizeLimit.h"
#include "support/SimulatedReceiver.h"

namespace {

namespace fs = boost::filesystem;

// Put in the upper 16 bits of a bootloader row's key, with the bootloader pid in the lower 16, as
// (kVendor << 16) | pid.
constexpr unsigned kVendor = 0x046D;
// The ids the catalogue may use run from kTestIdFirst to kTestIdLast inclusive; only device pids
// may also be 0.
constexpr unsigned kTestIdFirst = 0xFF00;
constexpr unsigned kTestIdLast = 0xFFFE;

// A missing or unreadable file gives an empty vector, because the first getline already fails;
// getline strips each '\n', and a last line without one is still kept.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every report and scratch file goes under the folder HOME names, so each test writes only inside
// its own environment.
std::string report_path(const std::string& name) {
    return (fs::path(std::getenv("HOME")) / name).string();
}

// Read in binary and whole, so the comparisons are byte for byte; a missing file gives an empty
// string.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only names, sorted in a set, so a test can show that nothing was left beside the report.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The report of the embedded tree as written where nothing fails.
std::string written_report(const SupportedDevices& catalogue) {
    const std::string path = report_path("reference.txt");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(catalogue.verifyResources("1", path));
    return bytes_of(path);
}

// Everything read from `fd` until its end.
std::string drained(int fd) {
    std::string text;
    char buffer[4096];
    // A return of 0 is end of file. A negative return interrupted by a signal is retried, and any
    // other error stops the loop with what was read so far. On a pipe this returns only once every
    // writing end is closed.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    return text;
}

// Standard error gathered in a pipe, which a file size limit does not cut as it would a file.
class StderrPipe {
public:
    // m_saved has already duplicated the original stderr by now, because the default member
    // initializer runs before this body.
    StderrPipe() {
        int ends[2] = {-1, -1};
        // O_CLOEXEC keeps both ends out of any program the process starts, so no stray writer
        // keeps the pipe open.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        m_reading = platform::FileDescriptor(ends[0]);
        m_writing = platform::FileDescriptor(ends[1]);
        // Text still buffered in stderr is flushed first so it reaches the old target and not the
        // pipe.
        std::fflush(stderr);
        ::dup2(m_writing.get(), STDERR_FILENO);
    }
    ~StderrPipe() { restore(); }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // restore closes both writers, descriptor 2 and m_writing, before the read; otherwise drained
    // would wait forever for end of file. Everything written before this call must fit in the
    // pipe's buffer, since nothing reads the pipe until now.
    std::string take() {
        restore();
        return drained(m_reading.get());
    }

private:
    // Runs only while m_saved still holds the original stderr, and closes it once that is put
    // back, so calling take and then the destructor restores only once.
    void restore() {
        if (m_saved.valid()) {
            std::fflush(stderr);
            ::dup2(m_saved.get(), STDERR_FILENO);
            m_saved.close();
            m_writing.close();
        }
    }

    platform::FileDescriptor m_saved{::dup(STDERR_FILENO)};
    platform::FileDescriptor m_reading;
    platform::FileDescriptor m_writing;
};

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
    // Rows without a soft device or signature leave empty strings. Dropping them makes the count
    // match the report's image lines: a device with no soft device adds one path, not two.
    paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
    return paths;
}

// For example ("device", 19, 1) gives "# Number of device FW passed: 19, failed: 1".
std::string summary(const char* kind, std::size_t passed, std::size_t failed) {
    return std::string("# Number of ") + kind + " FW passed: " + std::to_string(passed) +
           ", failed: " + std::to_string(failed);
}

// The report's lines for images: digest and path.
std::map<std::string, std::string> digests_by_path(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> found;
    for (const auto& line : lines) {
        // Image lines are "<digest>  <path>" with two spaces. A line that starts with the gap has
        // gap 0 and an empty digest. The map is keyed by path, so repeated paths collapse and the
        // last line wins.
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
    // The copies differ from plain only in package type, so any difference in their paths comes
    // from the package type alone.
    ReceiverInfo signedHex = plain;
    signedHex.packageType = PACKAGE_SIGNED_HEX;
    ReceiverInfo dfu = plain;
    dfu.packageType = PACKAGE_DFU;
    const SupportedDevices catalogue({byFirstPid, bySecondPid}, {plain, signedHex, dfu});
    const auto devices = catalogue.getSupportedDevices();
    const auto receivers = catalogue.getSupportedReceivers();
    // {"MPM", 0x12, 0x03, 0x21} becomes MPM12.03_B0021: two hex digits each for the first two
    // numbers and four for the build, zero-padded, while 0x123 and 0x10000 are wider and print in
    // full. Devices go under devices/<pid>; receivers go under receivers/<pid> with the first pid,
    // not the bootloader's. The receiver extension follows the package type.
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
    // ASSERT, so a failed check reads no stale report.
    ASSERT_TRUE(catalogue.verifyResources("9.8.7", report));

    const auto lines = lines_of(report);
    // Three header lines and two summary lines at the least.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# App version: 9.8.7");
    EXPECT_EQ(lines[1], "# Supported devices count: 15");
    EXPECT_EQ(lines[2], "# Supported receivers count: 17");
    const auto devicePaths = image_paths(catalogue, true);
    const auto receiverPaths = image_paths(catalogue, false);
    EXPECT_EQ(devicePaths.size(), 20u);
    // One line per image path, repeats included, between the three headers and the two summaries.
    EXPECT_EQ(lines.size(), 3 + devicePaths.size() + receiverPaths.size() + 2);
    EXPECT_EQ(lines[lines.size() - 2], summary("device", devicePaths.size(), 0));
    EXPECT_EQ(lines[lines.size() - 1], summary("receiver", receiverPaths.size(), 0));
    const auto digests = digests_by_path(lines);
    ASSERT_FALSE(digests.empty());
    for (const auto& [path, digest] : digests) {
        // substr(2) drops the ":/" resource prefix, so ":/firmware/prod/…" resolves as
        // "firmware/prod/…" under the generated folder.
        const fs::path file = fs::path(DFU_EMBEDDED_FIRMWARE_DIR) / path.substr(2);
        EXPECT_EQ(digest, kestr::util::crypto::sha256(file)) << path;
    }
}

// Each failure of the check is told in one line on standard error, as the command line that asked
// for the check learns of it there.
TEST(SupportedDevicesTest, AMissingImageFailsTheReportWhichStillListsEveryOtherFile) {
    auto devices = g_productionDevices;
    // A build number no embedded file has, so this one row's main image is missing.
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
    // The one missing image moves one count from passed to failed, and the receiver summary is
    // untouched.
    EXPECT_EQ(lines[lines.size() - 2], summary("device", devicePaths.size() - 1, 1));
    EXPECT_EQ(lines[lines.size() - 1], summary("receiver", receiverPaths.size(), 0));
    const auto digests = digests_by_path(lines);
    for (const auto& path : devicePaths) {
        // ASSERT first, because at() below throws for a path that has no line.
        ASSERT_EQ(digests.count(path), 1u) << path;
        // The report must still list the missing image, with an empty digest, while every other
        // image has one.
        EXPECT_EQ(digests.at(path).empty(), path == missing) << path;
    }
    for (const auto& path : receiverPaths) {
        EXPECT_EQ(digests.count(path), 1u) << path;
    }
}

TEST(SupportedDevicesTest, AReportThatCannotBeCreatedFailsBeforeAnythingIsHashed) {
    const std::string blocker = report_path("a-file");
    // A regular file stands where the report's folder should be, so creating the report fails with
    // ENOTDIR.
    std::ofstream(blocker) << "in the way";
    const std::string report = blocker + "/checksums.txt";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SupportedDevices().verifyResources("1", report));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create checksum file \"" + report + "\". Reason: Not a directory\n");
    // Nothing at all is created on that failed path.
    EXPECT_FALSE(fs::exists(report));
}

// A report that opens but cannot be written whole is no report: the check fails. A device is written
// as it is, never replaced by a file.
TEST(SupportedDevicesTest, AReportThatCannotBeWrittenFailsTheCheck) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    testing::internal::CaptureStderr();
    // Writes to /dev/full fail with ENOSPC, yet opening it succeeds.
    EXPECT_FALSE(SupportedDevices().verifyResources("1", "/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to write checksum file \"/dev/full\". Reason: No space left on device\n");
    // It stays a device and is not turned into a regular file.
    EXPECT_TRUE(fs::is_other(fs::status("/dev/full")));
}

// A write that stops anywhere (as on a full disk: here no file may grow past a limit) keeps the
// report that was there byte for byte, or leaves no report where there was none, and nothing beside
// it; the reason is the system's.
TEST(SupportedDevicesTest, AReportCutShortLeavesTheOldOneAsItWasAndTellsWhy) {
    const SupportedDevices catalogue;
    const std::string fresh = written_report(catalogue);
    // Above 2, so the three limits below differ and are all under the report's size: a 1000-byte
    // report gives 0, 500 and 999.
    ASSERT_GT(fresh.size(), 2u);
    const std::string old = "# App version: 0.1\n# an older report\n";
    struct Case {
        const char* name;
        rlim_t limit;
    };
    const Case cases[] = {
        {"nothing fits", 0},
        {"stops mid-way", fresh.size() / 2},
        {"all but the last byte", fresh.size() - 1},
    };
    // Each run gets its own folder, row0 to row5, so leftovers of one run never show in the next
    // run's names_in.
    int row = 0;
    for (const auto& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an old report" : ", a new path"));
            const fs::path folder = report_path("row" + std::to_string(row++));
            fs::create_directories(folder);
            const std::string report = (folder / "checksums.txt").string();
            if (existing) {
                std::ofstream(report, std::ios::binary) << old;
            }
            // Made before the limit, and read only after the limit's scope ends.
            StderrPipe told;
            {
                const testsupport::FileSizeLimit limit(c.limit);
                ASSERT_TRUE(limit.active());
                EXPECT_FALSE(catalogue.verifyResources("1", report));
            }
            // "File too large" is the system text for EFBIG, which a write past the file size
            // limit gets.
            EXPECT_EQ(told.take(), "Failed to write checksum file \"" + report + "\". Reason: File too large\n");
            // No temporary file may stay beside the report, and for a new path not even the report
            // itself.
            EXPECT_EQ(names_in(folder), existing ? std::set<std::string>{"checksums.txt"} : std::set<std::string>{});
            if (existing) {
                EXPECT_EQ(bytes_of(report), old);
            }
        }
    }
    // Exactly the room it needs is enough.
    const std::string report = report_path("checksums.txt");
    {
        // A limit exactly the report's size must still let the whole report be written.
        const testsupport::FileSizeLimit limit(fresh.size());
        EXPECT_TRUE(catalogue.verifyResources("1", report));
    }
    EXPECT_EQ(bytes_of(report), fresh);
}

TEST(SupportedDevicesTest, AWrittenReportTakesTheOldOnesPlaceWithItsModeAndLink) {
    const SupportedDevices catalogue;
    const std::string fresh = written_report(catalogue);
    const fs::path folder = report_path("reports");
    fs::create_directories(folder);
    std::ofstream(report_path("reports/old.txt"), std::ios::binary) << "old\n";
    ::chmod(report_path("reports/old.txt").c_str(), 0640);
    std::ofstream(report_path("reports/target.txt"), std::ios::binary) << "old\n";
    // A relative link: writing through link.txt must fill target.txt and leave link.txt a link.
    fs::create_symlink("target.txt", folder / "link.txt");
    for (const char* name : {"new.txt", "old.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(catalogue.verifyResources("1", (folder / name).string()));
        EXPECT_EQ(bytes_of((folder / name).string()), fresh);
    }
    // No other files appear in the folder, temporary or otherwise.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"new.txt", "old.txt", "target.txt", "link.txt"}));
    EXPECT_EQ(fs::status(folder / "old.txt").permissions(), fs::owner_read | fs::owner_write | fs::group_read);
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(bytes_of(report_path("reports/target.txt")), fresh);
}

// A pipe has no place to put a whole report into: it gets the report as it is written.
TEST(SupportedDevicesTest, AReportToAPipeIsWrittenIntoThePipe) {
    const SupportedDevices catalogue;
    const std::string fresh = written_report(catalogue);
    const std::string fifo = report_path("report.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to read blocks until a writer exists; O_NONBLOCK lets one thread open both
    // ends.
    platform::FileDescriptor reading(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Held open by the test, the writing end gives the reader its end of file only once the check is done.
    platform::FileDescriptor holding(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(reading.valid() && holding.valid());
    // The reader is made blocking again, so drained waits for data instead of failing with EAGAIN.
    ASSERT_EQ(::fcntl(reading.get(), F_SETFL, 0), 0);
    // The reader runs on its own thread, since a report larger than the pipe's buffer would
    // otherwise block verifyResources.
    auto reader = std::async(std::launch::async, [&reading] { return drained(reading.get()); });

    EXPECT_TRUE(catalogue.verifyResources("1", fifo));
    // Once this last writer is closed, the reader gets end of file.
    holding.close();
    ASSERT_EQ(reader.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_EQ(reader.get(), fresh);
    // The FIFO is still a FIFO, not replaced by a file.
    EXPECT_EQ(fs::status(fifo).type(), fs::fifo_file);
}

// As /dev/stdout redirected to a file: the report goes into the file the descriptor holds, which
// keeps its place.
TEST(SupportedDevicesTest, AReportNamedByADescriptorGoesIntoItsOpenFile) {
    if (!fs::exists("/proc/self/fd") || !fs::exists("/dev/fd")) {
        GTEST_SKIP() << "no descriptor folders";
    }
    const SupportedDevices catalogue;
    const std::string fresh = written_report(catalogue);
    const fs::path folder = report_path("redirected");
    fs::create_directories(folder);
    // O_RDWR so the test can read the report back through the same descriptor.
    const platform::FileDescriptor file(::open((folder / "out.txt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    for (const std::string folderOfDescriptors : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(folderOfDescriptors);
        // Emptied before each folder's run, so the second run cannot pass on the first run's text.
        ASSERT_EQ(::ftruncate(file.get(), 0), 0);
        EXPECT_TRUE(catalogue.verifyResources("1", folderOfDescriptors + std::to_string(file.get())));
        // drained reads from the descriptor's current offset, so the descriptor is rewound first.
        ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
        EXPECT_EQ(drained(file.get()), fresh);
        // Nothing but the open file, so no temporary file was made beside it.
        EXPECT_EQ(names_in(folder), std::set<std::string>{"out.txt"});
    }
}

// No row may ever match a device on a user's desk: every id is one the platform never reports,
// and the receivers are those the library and the older engine list as the catalogue's.
TEST(SupportedDevicesTest, EveryIdIsATestIdAndEveryReceiverIsAListedOne) {
    // A device pid may be 0 because a row can match by its second pid alone.
    const auto inRange = [](unsigned id) { return id == 0 || (id >= kTestIdFirst && id <= kTestIdLast); };
    for (const auto& row : g_productionDevices) {
        EXPECT_TRUE(inRange(row.pid)) << std::hex << row.pid;
        EXPECT_TRUE(inRange(row.secondPid)) << std::hex << row.secondPid;
        // At least one of the two ids must be set.
        EXPECT_TRUE(row.pid != 0 || row.secondPid != 0);
    }
    std::set<unsigned> receiverPids;
    for (const auto& row : g_productionReceivers) {
        EXPECT_TRUE(row.pid != 0 && inRange(row.pid)) << std::hex << row.pid;
        EXPECT_TRUE(row.bootloaderPid != 0 && inRange(row.bootloaderPid)) << std::hex << row.bootloaderPid;
        receiverPids.insert(row.pid);
        const auto& table = devio::ReceiverTable::rows();
        // Each receiver pid must be listed in the receiver table as a catalogue row with a legacy
        // kind.
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&row](const auto& listed) {
            return static_cast<unsigned>(listed.pid) == row.pid && listed.catalogue &&
                   listed.legacy_kind != devio::ReceiverTable::kNoLegacyKind;
        })) << std::hex << row.pid;
        const auto& bootloaders = devio::ReceiverTable::dfu_rows();
        EXPECT_TRUE(std::any_of(bootloaders.begin(), bootloaders.end(), [&row](const auto& listed) {
            // For example, bootloader pid 0xFFB0 must have a dfu row of kind 3 whose key is
            // (kVendor << 16) | 0xFFB0.
            return listed.kind == 3 && listed.key == ((kVendor << 16) | row.bootloaderPid) && listed.catalogue;
        })) << std::hex << row.bootloaderPid;
    }
    // The receiver rows share seven distinct pids between them.
    EXPECT_EQ(receiverPids.size(), 7u);
    for (const unsigned pid : receiverPids) {
        EXPECT_TRUE(is_catalogue_receiver_pid(pid));
    }
    // A device pid must not be taken for a catalogue receiver.
    EXPECT_FALSE(is_catalogue_receiver_pid(g_productionDevices[0].pid));
}

// The wizard picks a receiver's row by its bootloader's version: the simulated receivers must find one.
TEST(SupportedDevicesTest, EveryReceiverIdHasARowForTheSimulatedBootloader) {
    // Each receiver pid needs at least one row whose bootloaderFw.minor equals this simulated
    // value; covered must then equal ids.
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
